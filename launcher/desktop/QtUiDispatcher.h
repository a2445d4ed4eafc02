// The UI-thread dispatcher over Qt's event loop. Work from other threads is posted at high priority and the
// caller waits for it; once the loop has ended, waiting callers are released and new requests are dropped, so
// a late CloseApp or box never hangs a thread.
#pragma once

#include <QObject>

#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>

#include "core/IUiDispatcher.h"

namespace Corvane::Fenwick::Desktop {

class QtUiDispatcher : public IUiDispatcher {
public:
    // uiObject lives on the UI thread and receives the posted work.
    explicit QtUiDispatcher(QObject* uiObject);
    ~QtUiDispatcher() override;

    void Invoke(std::function<void()> work) override;
    bool CheckAccess() const override;

    // Called on the UI thread once its loop has ended: releases every waiting caller without running its
    // work, and drops later requests.
    void Close();

private:
    struct Pending {
        std::function<void()> work;
        std::promise<void> done;
        bool finished = false;
    };
    class Receiver;

    void Run(const std::shared_ptr<Pending>& pending);

    QObject* uiObject_;
    std::unique_ptr<Receiver> receiver_;
    std::mutex lock_;
    bool closed_ = false;
    std::list<std::shared_ptr<Pending>> pending_;
};

}  // namespace Corvane::Fenwick::Desktop
