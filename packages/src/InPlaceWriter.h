// Files written on a thread of their own, one after another in the order they were given. The reading
// thread hands files over without waiting for each, and the writer takes all that wait at each turn, so a
// file costs no hand-off of its own between the threads: they meet about once for every few dozen files.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DataRing.h"
#include "packages/TarArchiveReader.h"
#include "platform/FileDescriptors.h"

namespace Tessel::Package::Core::Detail {

class InPlaceWriter {
public:
    struct File {
        std::shared_ptr<const Platform::UniqueFd> folder;  // held until the file is written
        std::string leaf;
        std::string relative;
        HeldData data;
        TarEntry time;  // only its modification time counts
    };
    // Writes one file; a failure is thrown, and ends the writing of every file after it.
    using Write = std::function<void(File&)>;

    // report: whether TakeWritten is to hear of the files written.
    InPlaceWriter(Write write, bool report);
    // Files not yet begun are dropped; the one being written is finished first.
    ~InPlaceWriter();
    InPlaceWriter(const InPlaceWriter&) = delete;
    InPlaceWriter& operator=(const InPlaceWriter&) = delete;

    // Waits while too many files, or too many bytes, are on their way. Throws the failure of a file given
    // earlier: once one has failed, nothing more is written.
    void Add(File file);
    // Waits until every file given is written, then throws the first failure, if any.
    void Drain();
    // The paths of the files written since the last call, in the order they were given.
    std::vector<std::string> TakeWritten();

private:
    void Run(const std::stop_token& stop);
    void ThrowIfFailed();

    const Write write_;
    const bool report_;
    std::mutex mutex_;
    std::condition_variable_any work_;      // the writer waits here for files
    std::condition_variable_any progress_;  // the giver waits here for room, or for the end
    std::deque<File> queue_;
    std::size_t queuedBytes_ = 0;
    bool writerWaits_ = false;
    bool giverWaits_ = false;
    std::vector<std::string> written_;
    std::size_t given_ = 0;
    std::size_t finished_ = 0;  // of those, written or dropped
    std::exception_ptr failure_;
    std::jthread thread_;  // last, so that it stops before what it uses goes
};

}  // namespace Tessel::Package::Core::Detail
