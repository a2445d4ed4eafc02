#include "WriteBehind.h"

#include <cerrno>
#include <utility>

#include "WholeFile.h"

namespace Tessel::Package::Core::Detail {

using Platform::UniqueFd;

namespace {

// The files on their way, in number and in bytes: enough for the pool to keep pace with the reading, few
// enough that a failure drops little work.
constexpr std::size_t Window = 64;
constexpr std::size_t ByteWindow = 16 << 20;

}  // namespace

struct WriteBehind::Job {
    std::string relative;
    std::string leaf;
    int folder = -1;
    HeldData data;
    TarEntry time;
    bool keepWhenEqual = false;
    UniqueFd file;
    int error = 0;
    bool readFailed = false;  // the error came from reading the file that stands there
    bool unchanged = false;   // that file holds the data already, and stays
    bool done = false;
};

WriteBehind::WriteBehind(const Containment& place, std::size_t threads, Named named, Fallback fallback)
    : place_(place), named_(std::move(named)), fallback_(std::move(fallback)), pool_(threads) {}

WriteBehind::~WriteBehind() = default;

bool WriteBehind::Fits(const std::string& parent, const std::string& leaf) const {
    return jobs_.empty() || (parent == parent_ && !leaves_.contains(leaf));
}

void WriteBehind::Write(Job& job) {
    bool unchanged = false;
    const int readError = job.keepWhenEqual ? HoldsExactly(job.folder, job.leaf, job.data, unchanged) : 0;
    UniqueFd file;
    int error = readError;
    if (error == 0 && !unchanged) {
        // Only without a name: where the file system cannot make one, the file is written again on the
        // calling thread, which has the fallback.
        error = MakeUnnamedFile(job.folder, file);
        if (error == 0) {
            error = Platform::WriteFullyAt(file.Get(), job.data.data(), job.data.size(), 0);
        }
        if (error == 0) {
            SetFileTime(file.Get(), job.time);
        }
    }
    job.file = std::move(file);
    job.error = error;
    job.readFailed = readError != 0;
    job.unchanged = unchanged;
}

void WriteBehind::Add(int folder, std::string parent, std::string leaf, std::string relative, HeldData data,
                      const TarEntry& timeSource, bool keepWhenEqual) {
    auto job = std::make_shared<Job>();
    job->folder = folder;
    job->relative = std::move(relative);
    job->leaf = leaf;
    job->data = std::move(data);
    job->time = TimeOnly(timeSource);
    job->keepWhenEqual = keepWhenEqual;
    parent_ = std::move(parent);
    leaves_.insert(std::move(leaf));
    bytes_ += job->data.size();
    jobs_.push_back(job);
    pool_.Submit([job, this] {
        Write(*job);
        {
            std::lock_guard lock(mutex_);
            job->done = true;
        }
        finished_.notify_all();
    });
    while (!jobs_.empty()) {
        bool ready = false;
        {
            std::lock_guard lock(mutex_);
            ready = jobs_.front()->done;
        }
        if (!ready && jobs_.size() < Window && bytes_ <= ByteWindow) {
            break;
        }
        NameOldest();
    }
}

void WriteBehind::Flush() {
    while (!jobs_.empty()) {
        NameOldest();
    }
}

void WriteBehind::NameOldest() {
    const std::shared_ptr<Job> job = jobs_.front();
    {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return job->done; });
    }
    jobs_.pop_front();
    leaves_.erase(job->leaf);
    bytes_ -= job->data.size();
    try {
        if (job->error == 0 && job->unchanged) {
            return;
        }
        if (job->error == 0) {
            Publish(place_, job->folder, job->leaf, job->file, job->relative);
            named_(job->relative);
            return;
        }
        if (job->readFailed) {
            place_.Throw("Cannot read the file", "FileCannotBeRead", job->relative, job->error);
        }
        if (job->file.Get() < 0 && CannotMakeUnnamedFiles(job->error)) {
            // The file system cannot make files without a name: this one and all after it are written here.
            unnamedFiles_ = false;
            fallback_(job->relative, std::move(job->data), job->time, job->keepWhenEqual);
            return;
        }
        place_.Throw(job->file.Get() < 0 ? "Cannot create the file" : "Cannot write the file",
                     job->file.Get() < 0 ? "FileCannotBeCreated" : "FileCannotBeWritten", job->relative,
                     job->error);
    } catch (...) {
        // The files after a failing one come after it in the archive: they are dropped, nameless, whatever
        // the caller does next. Those not begun are not written at all; those being written are waited for,
        // as they use the folder's descriptor.
        pool_.DropQueued();
        jobs_.clear();
        leaves_.clear();
        bytes_ = 0;
        throw;
    }
}

}  // namespace Tessel::Package::Core::Detail
