#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileDescriptors.h"
#include "platform/FileStamp.h"
#include "platform/Stream.h"

namespace Platform {

class FileStream;

// What stands at a path below a folder, looked at without following any link.
enum class BeneathKind { RegularFile, Missing, Other };

// The names on the way from a folder to what relative names below it, as OpenBeneath walks them: empty and
// "." steps dropped. None for a path that OpenBeneath never follows (rooted, or with a ".." step); empty for
// the folder itself.
std::optional<std::vector<std::string>> NamesBeneath(std::string_view relative);

struct FileBeneath {
    BeneathKind Kind = BeneathKind::Missing;
    std::unique_ptr<FileStream> Stream;  // open for reading, for a regular file only
};

// A read-only stream over an existing file, read front to back through a buffer of the given size.
// Failures to open or read are std::filesystem::filesystem_error carrying the path. The open never waits: a
// regular file (or a link to one) is opened, and anything else (a device, a folder) is refused. A FIFO is
// refused too, unless the stream is made with Pipes::WaitCancellably: then each read waits for the writer
// only until its cancellation token is signalled, so a reader that is being stopped is never held up.
class FileStream final : public Stream {
public:
    static constexpr std::size_t DefaultBufferSize = 4096;

    enum class Pipes { Refuse, WaitCancellably };

    explicit FileStream(const std::filesystem::path& path, std::size_t bufferSize = DefaultBufferSize,
                        Pipes pipes = Pipes::Refuse);

    // Opens relative, a path below folder, without following any link on the way and without ever
    // leaving folder. A link anywhere on the way, a ".." or rooted path, and anything at the end that is
    // neither a regular file nor a folder (a FIFO, a device) are Other and are neither opened for reading nor
    // followed; a missing name on the way, or a folder at the end, is Missing, as no file stands there. Other
    // failures throw, as the constructor does.
    static FileBeneath OpenBeneath(const std::filesystem::path& folder, const std::string& relative,
                                   std::size_t bufferSize = DefaultBufferSize);

    std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token token = {}) override;

    const std::filesystem::path& Path() const { return path_; }
    // The open file's stamp; none when it cannot be examined.
    std::optional<FileStamp> Stamp() const { return StampOfDescriptor(fd_.Get()); }

private:
    FileStream(UniqueFd fd, const std::filesystem::path& path, std::size_t bufferSize);
    std::size_t ReadRaw(std::uint8_t* data, std::size_t size, const std::stop_token& token);

    std::filesystem::path path_;
    UniqueFd fd_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t bufferSize_;
    std::size_t bufferBegin_ = 0;
    std::size_t bufferEnd_ = 0;
    // A FIFO, read without blocking: each read first waits for data, looking at the token as it waits.
    bool pipe_ = false;
};

}  // namespace Platform
