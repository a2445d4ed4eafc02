// Where the entries of a package may go: paths are checked as text first (the resolved name must lie below
// the destination), and a symbolic link's text must lead below it however later entries change the tree.
// The errors of every part of a destination tree name the file by its full path, as made here.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "platform/FileDescriptors.h"

namespace Tessel::Package::Core::Detail {

// The folder part of a relative path ("" at the top) and the entry's own name.
std::pair<std::string, std::string> SplitLeaf(const std::string& relative);

class Containment {
public:
    // destination: an absolute path.
    explicit Containment(const std::filesystem::path& destination);

    const std::filesystem::path& Destination() const { return destination_; }
    // The destination as text, ending in a separator.
    const std::string& Root() const { return root_; }

    // The path of target (an absolute path as text, not yet resolved) relative to the destination, without
    // leading or trailing separators; "" is the destination itself. Throws filesystem_error naming entryName
    // and the destination when target resolves outside.
    std::string Contain(const std::string& entryName, const std::string& target) const;

    // Opens the real folder at a path relative to the destination, never following a link.
    using OpenFolder = std::function<Platform::UniqueFd(const std::string& relative)>;
    // Throws unless text, read as the target of a symbolic link standing at linkRelative, leads to a place
    // strictly below the destination, however the tree changes later. Real folders are the only part of the
    // tree that never changes kind (nothing removes them, and nothing can be renamed over them), so ".." may
    // climb only through real folders: after a name that is a link, a file or not there yet, which a later
    // entry may replace by a link to anywhere inside, only names may follow. A link to the destination itself
    // is refused however it is spelt ("." or "../"), as is any other entry that names the destination itself.
    void CheckLinkTarget(const std::string& entryName, const std::string& linkRelative,
                         const std::string& text, const OpenFolder& open) const;

    // what is the message for the log, messageId the name of its sentence for the player.
    [[noreturn]] void Throw(const char* what, const char* messageId, const std::string& relative,
                            int error) const;
    // The same, but a folder standing in the way is named as such.
    [[noreturn]] void ThrowReplaceFailure(const char* what, const char* messageId,
                                          const std::string& relative, int error) const;

private:
    std::filesystem::path destination_;
    std::string root_;
};

}  // namespace Tessel::Package::Core::Detail
