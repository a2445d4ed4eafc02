#include "InPlaceWriter.h"

#include <utility>

namespace Tessel::Package::Core::Detail {

namespace {

// The files and bytes that may wait for the writer. It takes all that wait at once, so twice as much may be
// on its way: at most 256 files and 16 MiB.
constexpr std::size_t MaxQueuedFiles = 128;
constexpr std::size_t MaxQueuedBytes = 8 << 20;
// A waiting writer is woken once this much waits, not for every file: each wake costs both threads a
// system call or two, which is about what writing a small file costs.
constexpr std::size_t WakeFiles = 16;
constexpr std::size_t WakeBytes = 1 << 20;

}  // namespace

InPlaceWriter::InPlaceWriter(Write write, bool report)
    : write_(std::move(write)),
      report_(report),
      thread_([this](const std::stop_token& stop) { Run(stop); }) {}

InPlaceWriter::~InPlaceWriter() {
    thread_.request_stop();
    thread_.join();
}

void InPlaceWriter::ThrowIfFailed() {
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void InPlaceWriter::Add(File file) {
    std::unique_lock lock(mutex_);
    giverWaits_ = true;
    progress_.wait(
        lock, [&] { return failure_ || (queue_.size() < MaxQueuedFiles && queuedBytes_ < MaxQueuedBytes); });
    giverWaits_ = false;
    ThrowIfFailed();
    queuedBytes_ += file.data.size();
    queue_.push_back(std::move(file));
    ++given_;
    if (writerWaits_ && (queue_.size() >= WakeFiles || queuedBytes_ >= WakeBytes)) {
        work_.notify_one();
    }
}

void InPlaceWriter::Drain() {
    std::unique_lock lock(mutex_);
    if (writerWaits_ && !queue_.empty()) {
        work_.notify_one();
    }
    giverWaits_ = true;
    progress_.wait(lock, [&] { return finished_ == given_; });
    giverWaits_ = false;
    ThrowIfFailed();
}

std::vector<std::string> InPlaceWriter::TakeWritten() {
    std::lock_guard lock(mutex_);
    return std::exchange(written_, {});
}

void InPlaceWriter::Run(const std::stop_token& stop) {
    for (;;) {
        std::deque<File> batch;
        {
            std::unique_lock lock(mutex_);
            writerWaits_ = true;
            // Whatever waits is taken at once; an idle writer sleeps until the giver has gathered enough
            // files for a turn, or drains.
            if (!work_.wait(lock, stop, [&] { return !queue_.empty(); })) {
                return;
            }
            writerWaits_ = false;
            batch.swap(queue_);
            queuedBytes_ = 0;
            if (giverWaits_) {
                progress_.notify_one();
            }
        }
        std::vector<std::string> written;
        std::exception_ptr failure;
        for (auto& file : batch) {
            if (stop.stop_requested()) {
                break;
            }
            try {
                write_(file);
            } catch (...) {
                failure = std::current_exception();
                break;
            }
            if (report_) {
                written.push_back(std::move(file.relative));
            }
        }
        const std::size_t count = batch.size();
        batch.clear();  // their data goes before the giver may fill the queue again
        std::lock_guard lock(mutex_);
        finished_ += count;
        if (report_) {
            written_.insert(written_.end(), std::make_move_iterator(written.begin()),
                            std::make_move_iterator(written.end()));
        }
        if (failure) {
            failure_ = failure;
            finished_ += queue_.size();
            queue_.clear();
            queuedBytes_ = 0;
        }
        if (giverWaits_) {
            progress_.notify_one();
        }
    }
}

}  // namespace Tessel::Package::Core::Detail
