// Files reached through descriptors of their folders: an owned descriptor, and the calls that keep a walk of
// a folder tree inside it whatever links stand in the tree.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform {

// An owned file descriptor, closed when it goes. The only code that closes descriptors by hand is this
// class's own.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    // Closes the descriptor held so far.
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    int Get() const { return fd_; }
    // Gives the descriptor up without closing it; the caller owns it from then on.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor now and leaves this empty: 0, or the error of the close, where a write that the
    // system deferred can fail last. The descriptor is gone either way. Nothing held: 0.
    [[nodiscard]] int Close() noexcept;

private:
    int fd_ = -1;
};

// Opens relative below the folder of folderFd with the open flags given (close-on-exec added), refusing any
// path that leaves the folder or passes through a symbolic link. A descriptor, or -1 with errno set; ENOSYS
// where the system cannot resolve a path this way, and the caller then walks it a name at a time.
int OpenBeneathWithoutLinks(int folderFd, const char* relative, int flags);

// Writes all size bytes at offset, going on after interrupted and partial writes. 0, or the error of the
// write that failed.
int WriteFullyAt(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset);

// Whether the file of fd holds data (size bytes) at offset, and, when atEnd, nothing after it; read in
// pieces of bounded size, so the memory taken does not grow with size. 0 with same set, or the error of the
// read that failed.
int CompareAt(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset, bool atEnd,
              bool& same);

// Copies the first length bytes of the file of fromFd to the same place in the file of toFd: inside the
// kernel where the file system can, else through a bounded buffer. 0, or the error of the call that failed
// (EIO when the source ends before length).
int CopyPrefix(int fromFd, int toFd, std::int64_t length);

// Gives a file made without a name (O_TMPFILE) the name name in the folder of folderFd. 0, or -1 with errno
// set; EEXIST when something stands there already.
int LinkUnnamedFile(int fileFd, int folderFd, const char* name);

// Whether LinkUnnamedFile can work in this process: it needs /proc where the process lacks the right to link
// a descriptor directly.
bool CanLinkUnnamedFiles();

}  // namespace Platform
