/*
 * Replaces a file's content by writing a randomly named sibling file, optionally syncing it,
 * closing it, then renaming it over the target, so the target holds either the old or the new
 * content. Any failure after the sibling exists removes it, and every failure throws
 * ExplainedFilesystemError naming the target path.
 */
#include "platform/FileReplacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/Explained.h"
#include "platform/FileDescriptors.h"
#include "platform/RandomFileName.h"

namespace Platform {

namespace {

[[noreturn]] void Throw(const char* what, const char* messageId, const std::string& path, int error) {
    throw ExplainedFilesystemError(what, path, std::error_code(error, std::generic_category()), messageId);
}

void Replace(const std::string& path, std::string_view content, bool sync) {
    const std::string temporary = path + "." + RandomFileName() + ".new";
    // O_EXCL and O_NOFOLLOW make the open fail instead of reusing an existing entry or following a
    // link under the temporary name.
    UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.Get() < 0) {
        Throw("Cannot create the file", "FileCannotBeCreated", path, errno);
    }
    // Throw never returns, so neither does fail.
    const auto fail = [&](const char* what, const char* messageId, int error) {
        ::unlink(temporary.c_str());
        Throw(what, messageId, path, error);
    };
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(file.Get(), content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("Cannot write the file", "FileCannotBeWritten", errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (sync && ::fsync(file.Get()) != 0) {
        fail("Cannot write the file", "FileCannotBeWritten", errno);
    }
    // The close result is checked because close can be the first to report a failed write.
    if (const int error = file.Close()) {
        fail("Cannot write the file", "FileCannotBeWritten", error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // errno is saved before unlink, which could overwrite it.
        const int error = errno;
        ::unlink(temporary.c_str());
        Throw("Cannot replace the file", "FileCannotBeReplaced", path, error);
    }
}

}  // namespace

void ReplaceFileContent(const std::string& path, std::string_view content) {
    Replace(path, content, true);
}

void ReplaceFileContentUnsynced(const std::string& path, std::string_view content) {
    Replace(path, content, false);
}

}  // namespace Platform
