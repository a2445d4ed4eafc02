/*
 * Turns entry targets into paths relative to the destination and refuses those that resolve
 * outside it. It also checks symbolic link texts by walking real folders through descriptors.
 * root_, the destination text ending in '/', is both the prefix for Contain's test and the start
 * of every full path that Throw puts into an error. CheckLinkTarget relies on the caller's open to
 * give a folder reached without following links, and from there it steps with openat, so no name
 * on the walk is resolved through a link.
 */
#include "Containment.h"

#include <fcntl.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include "EntryNames.h"
#include "platform/Explained.h"

namespace Tessel::Package::Core::Detail {

namespace fs = std::filesystem;
using Platform::UniqueFd;

namespace {

// The names of a path text, without empty and "." names.
std::vector<std::string_view> Names(std::string_view text) {
    // Splits on '/' only: "a//./b/" gives {"a", "b"}. ".." names are kept for CheckLinkTarget to
    // handle.
    std::vector<std::string_view> names;
    while (!text.empty()) {
        const auto slash = text.find('/');
        const std::string_view name = text.substr(0, slash);
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
        if (!name.empty() && name != ".") {
            names.push_back(name);
        }
    }
    return names;
}

std::string JoinNames(const std::vector<std::string_view>& names) {
    std::string joined;
    for (const auto name : names) {
        if (!joined.empty()) {
            joined += '/';
        }
        joined += name;
    }
    return joined;
}

}  // namespace

std::pair<std::string, std::string> SplitLeaf(const std::string& relative) {
    const auto slash = relative.rfind('/');
    if (slash == std::string::npos) {
        return {"", relative};
    }
    return {relative.substr(0, slash), relative.substr(slash + 1)};
}

Containment::Containment(const fs::path& destination) : destination_(destination) {
    root_ = FullPath(destination.string());
    // The final '/' makes the prefix test in Contain match whole names: with root_ "/g/data/", a
    // resolved "/g/data2/x" does not share the prefix and is refused.
    if (root_.back() != '/') {
        root_ += '/';
    }
}

[[noreturn]] void Containment::Throw(const char* what, const char* messageId, const std::string& relative,
                                     int error) const {
    throw Platform::ExplainedFilesystemError(what, fs::path(root_ + relative),
                                             std::error_code(error, std::generic_category()), messageId);
}

[[noreturn]] void Containment::ThrowReplaceFailure(const char* what, const char* messageId,
                                                   const std::string& relative, int error) const {
    // EISDIR gets its own message, so the player is told that a folder stands in the way rather
    // than given the generic failure.
    if (error == EISDIR) {
        Throw("A folder stands where a file is needed at", "FolderWhereFileNeeded", relative, error);
    }
    Throw(what, messageId, relative, error);
}

std::string Containment::Contain(const std::string& entryName, const std::string& target) const {
    const std::string full = FullPath(target);
    // Compared byte for byte: on a case-sensitive file system "gamedata/" is a sibling of "GameData/".
    if (full.size() < root_.size() || full.compare(0, root_.size(), root_) != 0) {
        throw Platform::ExplainedFilesystemError(
            "Refusing to write the package entry \"" + entryName + "\" to " + target +
                ", outside the folder " + destination_.string(),
            fs::path(target), destination_, std::make_error_code(std::errc::permission_denied),
            "PackageEntryOutsideRefused");
    }
    std::string relative = full.substr(root_.size());
    // Trailing separators are stripped, so "maps/" and "maps" give the same relative path.
    while (!relative.empty() && relative.back() == '/') {
        relative.pop_back();
    }
    return relative;
}

void Containment::CheckLinkTarget(const std::string& entryName, const std::string& linkRelative,
                                  const std::string& text, const OpenFolder& open) const {
    const auto refuse = [&] {
        throw Platform::ExplainedFilesystemError(
            "Refusing the package entry \"" + entryName + "\", a symbolic link at " + root_ + linkRelative +
                " to \"" + text + "\", which could lead outside the folder " + destination_.string(),
            fs::path(root_ + linkRelative), destination_, std::make_error_code(std::errc::permission_denied),
            "PackageLinkOutsideRefused");
    };
    std::vector<std::string_view> names = Names(text);
    std::vector<std::string_view> folders;  // the real folders walked so far, from the destination down
    std::size_t next = 0;
    // For an absolute text, the destination's own names must open it in order; the walk then
    // continues from the destination with folders empty. For example, with root_ "/g/data/" and
    // text "/g/data/maps/x", the walk goes on with "maps" and "x".
    if (IsFullyQualified(text)) {
        // Only the destination's own path, name for name, may open a fully qualified text.
        for (const auto rootName : Names(root_)) {
            if (next == names.size() || names[next] != rootName) {
                refuse();
            }
            ++next;
        }
    } else {
        folders = Names(linkRelative);
        // A relative text is read from the link's folder: for a link at "a/l", "../b" starts in
        // "a" and climbs to the destination.
        folders.pop_back();  // the link's own name
    }
    UniqueFd folder = open(JoinNames(folders));
    bool realFolders = true;
    for (; next < names.size(); ++next) {
        const std::string_view name = names[next];
        if (name == "..") {
            // ".." is allowed only while every name so far is a real folder and one is left to
            // climb out of, so no text can leave the destination.
            if (!realFolders || folders.empty()) {
                refuse();
            }
            folders.pop_back();
            // The parent is reopened so that the next openat looks up names in the folder just
            // climbed to.
            folder = open(JoinNames(folders));
            continue;
        }
        // After a name that is not a real folder, only plain names follow, and they stay below
        // whatever that name later becomes.
        if (!realFolders) {
            continue;
        }
        const std::string leaf(name);
        // O_DIRECTORY with O_NOFOLLOW opens only a real folder, never one reached through a link
        // of that name.
        const int fd = ::openat(folder.Get(), leaf.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            realFolders = false;  // a link, a file, or nothing yet
            continue;
        }
        folder = UniqueFd(fd);
        folders.push_back(name);
    }
    // Ending inside real folders with none left means the text names the destination itself. For a
    // link at "l", "." leaves folders empty and is refused, while "../b/c" from "a/l" ends after
    // the missing "c" and passes.
    if (realFolders && folders.empty()) {
        refuse();
    }
}

}  // namespace Tessel::Package::Core::Detail
