// Files published whole: a new file is made without a name (or, where the file system cannot make one,
// under a fresh temporary name) beside its place and given its name only when complete, so a reader, or what
// a crash leaves, never shows part of it at its name. Whatever file or link stood there is replaced, never
// written through; a folder in the way fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "Containment.h"
#include "DataRing.h"
#include "packages/TarArchiveReader.h"
#include "platform/FileDescriptors.h"

namespace Tessel::Package::Core::Detail {

// Yields the data of one file in pieces; false at its end.
using DataSource = std::function<bool(TarDataBlock&)>;

// Sets the last-write time of the open file when timeSource has one.
void SetFileTime(int fd, const TarEntry& timeSource);
// The last-write time of timeSource alone, for a file written later, when the entry itself is gone.
TarEntry TimeOnly(const TarEntry& timeSource);

// A new file without a name in folder into file; 0, or the error of the call.
int MakeUnnamedFile(int folder, Platform::UniqueFd& file);
// Whether error, from MakeUnnamedFile, says that the file system cannot make files without a name.
bool CannotMakeUnnamedFiles(int error);

// Whether the regular file leaf in folder holds exactly data. Whatever else stands there (nothing, a link,
// a folder, a file of another size) does not, and a link is never followed. 0 with same set, or the error of
// the call that failed.
int HoldsExactly(int folder, const std::string& leaf, const HeldData& data, bool& same);

// Makes an object under a fresh temporary name in its folder and returns that name: make creates it under
// the name it is given and returns false with errno set when it cannot. A name that is taken is tried again
// with another; what fails is thrown with what and its messageId, naming relative.
std::string MakeUnderTemporaryName(const Containment& place, const std::string& relative, const char* what,
                                   const char* messageId,
                                   const std::function<bool(const std::string&)>& make);

// Gives the complete file without a name its name leaf in folder; a file or link standing there is removed
// first. file is closed once named.
void Publish(const Containment& place, int folder, const std::string& leaf, Platform::UniqueFd& file,
             const std::string& relative);

// A new file on its way to its name at leaf in folder. Dropped without Finish, it leaves nothing behind.
class WholeFile {
public:
    // folder stays the caller's and must outlive the file.
    WholeFile(const Containment& place, int folder, std::string leaf, std::string relative);
    // The same in a folder of the file's own.
    WholeFile(const Containment& place, Platform::UniqueFd folder, std::string leaf, std::string relative);
    WholeFile(WholeFile&& other) noexcept;
    WholeFile& operator=(WholeFile&& other) noexcept;
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    ~WholeFile();

    void Write(const std::uint8_t* data, std::size_t size, std::int64_t offset);
    // Appends the first length bytes of the file of source, from offset 0.
    void CopyFrom(int source, std::int64_t length);
    // Writes the size bytes of source, reserving space ahead of them as they come.
    void Fill(std::int64_t size, const DataSource& source, const std::stop_token& token);
    // Sets the file's time and gives it its name.
    void Finish(const TarEntry& timeSource);

private:
    void Make();
    void RemoveTemporary();

    const Containment* place_ = nullptr;
    Platform::UniqueFd ownFolder_;  // held while the file is open without a name, when the file has its own
    int folder_ = -1;
    Platform::UniqueFd file_;
    std::string leaf_;
    std::string relative_;
    std::string temporary_;  // set only where the file system cannot make a file without a name
};

// Writes data as a new file at leaf in folder and names it whole, replacing whatever file or link stands
// there. Touches nothing but folder, so any thread may call it.
void ReplaceWhole(const Containment& place, int folder, const std::string& leaf, const std::string& relative,
                  const HeldData& data, const TarEntry& timeSource);

// Creates the file at leaf in a folder that nothing but this extraction has written to, under its own name,
// exclusively and following no link, which costs the file system less than publishing it whole; where that
// name is taken, the file replaces it whole. Any thread may call it. A file that cannot be written whole
// loses its name.
void CreateInPlace(const Containment& place, int folder, const std::string& leaf, const std::string& relative,
                   const HeldData& data, const TarEntry& timeSource);

}  // namespace Tessel::Package::Core::Detail
