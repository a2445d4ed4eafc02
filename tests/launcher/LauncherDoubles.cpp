/*
 * Implements test doubles for the UI toolkit: a worker thread that drains a queue of posted work,
 * a lifetime whose shutdown stops that queue, a dialog service that records message boxes and lets
 * tests wait for them, an asset loader that fakes decoding, and an application object that
 * registers the dialog service and makes itself current. Work from other threads reaches the UI
 * thread through Invoke, which blocks until the work has run or has been dropped. A shutdown calls
 * StopLoop, so work queued afterwards never runs and its caller is released by a broken promise.
 */
#include "LauncherDoubles.h"

#include <fstream>
#include <future>
#include <iterator>

namespace Corvane::Fenwick::Testing {

// The thread starts in the initializer and Run reads lock_, wake_, queue_ and stopped_ at once, so
// thread_ must stay declared after them.
FakeUiThread::FakeUiThread() : thread_([this] { Run(); }) {}

FakeUiThread::~FakeUiThread() {
    {
        std::lock_guard lock(lock_);
        // Setting stopped_ under the lock before notifying means Run cannot miss the wake-up
        // between its predicate check and its wait.
        stopped_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void FakeUiThread::Run() {
    std::unique_lock lock(lock_);
    while (true) {
        wake_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
        // Reached only when stopped with nothing queued: work still queued at the destructor's
        // stop is drained first, unless StopLoop already cleared it.
        if (queue_.empty()) {
            return;
        }
        auto work = std::move(queue_.front());
        queue_.pop_front();
        // The lock is released while work runs so the work can call Invoke, StopLoop or
        // InvokeCount, each of which takes lock_, without deadlocking.
        lock.unlock();
        work();
        lock.lock();
    }
}

void FakeUiThread::Invoke(std::function<void()> work) {
    {
        std::lock_guard lock(lock_);
        // Counted on every call, including calls run inline and calls dropped after the stop.
        ++invokeCount_;
    }
    // On the UI thread the work runs at once; queuing it would wait on the very loop that is
    // running this call.
    if (CheckAccess()) {
        work();
        return;
    }
    // Shared by the queued lambda and this caller; if the lambda is discarded unrun, the promise
    // is destroyed unset and finished.get() throws future_error.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    {
        std::lock_guard lock(lock_);
        // After a stop nothing new is queued, and the call returns without running work.
        if (stopped_) {
            return;
        }
        queue_.emplace_back([work = std::move(work), done] {
            try {
                work();
                done->set_value();
            } catch (...) {
                // An exception from work is carried back and rethrown to the caller by
                // finished.get(); only future_error is swallowed there.
                done->set_exception(std::current_exception());
            }
        });
    }
    wake_.notify_all();
    try {
        finished.get();
    } catch (const std::future_error&) {
        // Dropped by the shutdown.
    }
}

void FakeUiThread::StopLoop() {
    std::lock_guard lock(lock_);
    stopped_ = true;
    // Requests queued behind the shutdown are dropped; their callers' promises break, so they return.
    queue_.clear();
}

int FakeUiThread::InvokeCount() const {
    std::lock_guard lock(lock_);
    return invokeCount_;
}

void FakeLifetime::Shutdown(int exitCode) {
    {
        std::lock_guard lock(lock_);
        ++shutdowns_;
        exitCode_ = exitCode;
        // Recorded before StopLoop so the tests can check that the shutdown came from the UI
        // thread.
        onUiThread_ = ui_.CheckAccess();
    }
    ui_.StopLoop();
    changed_.notify_all();
}

bool FakeLifetime::WaitForShutdown() {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, kGenerousTimeout, [this] { return shutdowns_ > 0; });
}

int FakeLifetime::ShutdownCount() const {
    std::lock_guard lock(lock_);
    return shutdowns_;
}

int FakeLifetime::ExitCode() const {
    std::lock_guard lock(lock_);
    return exitCode_;
}

bool FakeLifetime::RanOnUiThread() const {
    std::lock_guard lock(lock_);
    return onUiThread_;
}

void FakeDialogService::Show(std::shared_ptr<ObservableObject> viewModel) {
    std::lock_guard lock(lock_);
    shown.push_back(std::move(viewModel));
}

void FakeDialogService::ShowMessageBox(const MessageBoxSettings& settings) {
    {
        std::lock_guard lock(lock_);
        boxes_.push_back(settings);
    }
    shownBox_.notify_all();
    // onBox runs after the box is recorded and outside lock_, so waiters already see the box and
    // an exception from onBox reaches the caller of ShowMessageBox.
    if (onBox) {
        onBox(settings);
    }
}

std::vector<MessageBoxSettings> FakeDialogService::Boxes() const {
    std::lock_guard lock(lock_);
    return boxes_;
}

bool FakeDialogService::WaitForBoxes(std::size_t count) {
    std::unique_lock lock(lock_);
    return shownBox_.wait_for(lock, kGenerousTimeout, [&] { return boxes_.size() >= count; });
}

std::vector<std::string> FakeDialogService::BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : Boxes()) {
        texts.push_back(box.Content);
    }
    return texts;
}

namespace {

// A file that cannot be opened reads as empty, so only content exactly equal to "broken" counts as
// undecodable.
bool Broken(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return content == "broken";
}

}  // namespace

std::shared_ptr<Bitmap> FakeAssetLoader::LoadBitmap(const std::filesystem::path& file) {
    // Existence is not checked here; the view model decides which paths to try.
    return Broken(file) ? nullptr : std::make_shared<FakeBitmap>(file);
}

std::shared_ptr<WindowIcon> FakeAssetLoader::LoadIcon(const std::filesystem::path& file) {
    return Broken(file) ? nullptr : std::make_shared<FakeIcon>(file);
}

std::shared_ptr<WindowIcon> FakeAssetLoader::LoadDefaultIcon() {
    return std::make_shared<FakeIcon>(std::filesystem::path());
}

FakeApplication::FakeApplication(bool desktopLifetime)
    : hasLifetime_(desktopLifetime), previous_(IApplication::Current()) {
    ServiceCollection collection;
    // Registering the same shared dialogs instance lets tests inspect what the code under test
    // resolves from the container.
    collection.AddSingleton<IDialogService>(dialogs);
    services = collection.Build();
    IApplication::SetCurrent(this);
}

FakeApplication::~FakeApplication() {
    IApplication::SetCurrent(nullptr);
}

}  // namespace Corvane::Fenwick::Testing
