// A failure that, besides its English message for the log, says what it was about in parts: the name of its
// sentence and the values that go into it, such as a path. The program words the sentence for the player in
// the player's language from those parts; the layers below it stay free of any language but the log's.
#pragma once

#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace Platform {

class Explained {
public:
    Explained() = default;
    Explained(std::string messageId, std::vector<std::string> arguments)
        : messageId_(std::move(messageId)), arguments_(std::move(arguments)) {}
    Explained(const Explained&) = default;
    Explained& operator=(const Explained&) = default;
    Explained(Explained&&) = default;
    Explained& operator=(Explained&&) = default;
    virtual ~Explained() = default;

    // The sentence's name; empty when the failure has none, and its message is all there is.
    const std::string& MessageId() const { return messageId_; }
    // The values in the order the sentence takes them.
    const std::vector<std::string>& MessageArguments() const { return arguments_; }

private:
    std::string messageId_;
    std::vector<std::string> arguments_;
};

// A failure of the system with a sentence of its own; the system's reason follows the sentence.
class ExplainedSystemError : public std::system_error, public Explained {
public:
    ExplainedSystemError(int error, const std::string& what, std::string messageId,
                         std::vector<std::string> arguments)
        : std::system_error(error, std::generic_category(), what),
          Explained(std::move(messageId), std::move(arguments)) {}
};

}  // namespace Platform
