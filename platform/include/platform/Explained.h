// A failure that, besides its English message for the log, says what it was about in parts: the name of its
// sentence and the values that go into it, such as a path. The program words the sentence for the player in
// the player's language from those parts; the layers below it stay free of any language but the log's.
#pragma once

#include <filesystem>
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

// A failed file operation with a sentence of its own, still the std::filesystem::filesystem_error it has
// always been: what(), the code and the paths are the library's. The sentence takes the path as {0}, and a
// second path as {1}; the system's reason follows it.
class ExplainedFilesystemError : public std::filesystem::filesystem_error, public Explained {
public:
    ExplainedFilesystemError(const std::string& what, const std::filesystem::path& path, std::error_code code,
                             std::string messageId)
        : std::filesystem::filesystem_error(what, path, code),
          Explained(std::move(messageId), {path.string()}) {}
    ExplainedFilesystemError(const std::string& what, const std::filesystem::path& path1,
                             const std::filesystem::path& path2, std::error_code code, std::string messageId)
        : std::filesystem::filesystem_error(what, path1, path2, code),
          Explained(std::move(messageId), {path1.string(), path2.string()}) {}
};

}  // namespace Platform
