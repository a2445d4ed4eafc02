/*
 * Runs work on the UI thread for callers on other threads. It posts a high-priority custom event
 * to a receiver that lives on the UI thread, then blocks on a promise until the work ends. Each
 * waiting call is a Pending record held in pending_ under lock_. Run completes it with the work's
 * result or exception, while Close releases every waiter and refuses new requests. The finished
 * flag, checked and set under the lock, makes each promise fulfilled exactly once, whichever of
 * Run and Close reaches it first.
 */
#include "desktop/QtUiDispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace Corvane::Fenwick::Desktop {

namespace {

const QEvent::Type kInvokeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class InvokeEvent : public QEvent {
public:
    explicit InvokeEvent(std::function<void()> run) : QEvent(kInvokeEvent), run_(std::move(run)) {}
    void Run() { run_(); }

private:
    std::function<void()> run_;
};

}  // namespace

class QtUiDispatcher::Receiver : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == kInvokeEvent) {
            static_cast<InvokeEvent*>(event)->Run();
            return true;
        }
        return QObject::event(event);
    }
};

QtUiDispatcher::QtUiDispatcher(QObject* uiObject)
    : uiObject_(uiObject), receiver_(std::make_unique<Receiver>()) {
    // Posted events are handled on the receiver's thread, so it must live on the UI thread;
    // uiObject_ only supplies that thread.
    receiver_->moveToThread(uiObject_->thread());
}

QtUiDispatcher::~QtUiDispatcher() {
    Close();
}

bool QtUiDispatcher::CheckAccess() const {
    return QThread::currentThread() == uiObject_->thread();
}

void QtUiDispatcher::Invoke(std::function<void()> work) {
    if (CheckAccess()) {
        // On the UI thread, posting and then waiting would deadlock, so the work runs inline.
        work();
        return;
    }
    auto pending = std::make_shared<Pending>();
    pending->work = std::move(work);
    auto finished = pending->done.get_future();
    {
        std::lock_guard lock(lock_);
        if (closed_) {
            // After Close the request is dropped: the caller returns at once, and the work never
            // runs.
            return;
        }
        pending_.push_back(pending);
    }
    QCoreApplication::postEvent(receiver_.get(), new InvokeEvent([this, pending] { Run(pending); }),
                                Qt::HighEventPriority);
    // Rethrows the work's exception on the caller's thread. It also returns when Close released
    // the call without running the work.
    finished.get();
}

void QtUiDispatcher::Run(const std::shared_ptr<Pending>& pending) {
    {
        std::lock_guard lock(lock_);
        if (pending->finished) {
            // Close already released the caller, so the work is skipped.
            return;
        }
    }
    std::exception_ptr failure;
    try {
        pending->work();
    } catch (...) {
        failure = std::current_exception();
    }
    std::lock_guard lock(lock_);
    // Close may have released the caller while the work ran in a nested loop (a message box).
    if (pending->finished) {
        return;
    }
    pending->finished = true;
    pending_.remove(pending);
    if (failure) {
        pending->done.set_exception(failure);
    } else {
        pending->done.set_value();
    }
}

void QtUiDispatcher::Close() {
    std::lock_guard lock(lock_);
    // Events that were already posted still reach Run, which finds them finished and skips them.
    closed_ = true;
    for (auto& pending : pending_) {
        if (!pending->finished) {
            pending->finished = true;
            pending->done.set_value();
        }
    }
    pending_.clear();
}

}  // namespace Corvane::Fenwick::Desktop
