// Small files of an extraction or an update written by a few threads while the package is read on: each is
// compared with what stands at its place when asked, written without a name by the pool, and named in order
// by the thread that calls the tree, so every rule of publishing a file whole holds. The files on their way
// are bounded in number and in bytes, and all lie in one folder, under names of their own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "Containment.h"
#include "DataRing.h"
#include "WorkerPool.h"
#include "packages/TarArchiveReader.h"
#include "platform/FileDescriptors.h"

namespace Tessel::Package::Core::Detail {

class WriteBehind {
public:
    // Hears the path of each file once it has its name.
    using Named = std::function<void(const std::string& relative)>;
    // Writes a file the pool could not make because the file system makes no files without a name; from
    // then on the queue takes no more files.
    using Fallback = std::function<void(const std::string& relative, HeldData data, const TarEntry& time,
                                        bool keepWhenEqual)>;

    WriteBehind(const Containment& place, std::size_t threads, Named named, Fallback fallback);
    // Files not named yet are dropped, nameless.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Whether files may be given: not where the file system has shown that it makes no files without a name.
    bool Takes() const { return unnamedFiles_; }
    // Whether a file at leaf in the folder parent may join the files on their way without a Flush first.
    bool Fits(const std::string& parent, const std::string& leaf) const;

    // Gives the file at leaf in folder (which must stay open until the file is named) to the pool, then names
    // the oldest files while too many are on their way. A failure is thrown here or by Flush, never for a
    // file given after it; the files after a failing one are dropped.
    void Add(int folder, std::string parent, std::string leaf, std::string relative, HeldData data,
             const TarEntry& timeSource, bool keepWhenEqual);
    // Names every file given, oldest first.
    void Flush();

private:
    struct Job;
    // Names the oldest file, waiting until it is written.
    void NameOldest();
    // What the pool does for one file.
    static void Write(Job& job);

    const Containment& place_;
    const Named named_;
    const Fallback fallback_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::string parent_;                      // the folder all jobs write into
    std::unordered_set<std::string> leaves_;  // their names in it
    std::size_t bytes_ = 0;                   // the data they hold
    bool unnamedFiles_ = Platform::CanLinkUnnamedFiles();
    WorkerPool pool_;  // last, so its threads stop before what they use goes
};

}  // namespace Tessel::Package::Core::Detail
