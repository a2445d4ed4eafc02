/*
 * Keeps the subscriber lists behind the property notifications. Both event kinds draw numbers from
 * one shared counter starting at 1, so a number is unique across both lists. Unsubscribing removes
 * by number, and an unknown number changes nothing. Raising an event copies the list under the
 * lock and calls each copied handler outside it, in subscription order.
 */
#include "core/ObservableObject.h"

#include <algorithm>

namespace Corvane::Fenwick {

namespace {

template <class Handler>
void Remove(std::vector<std::pair<ObservableObject::Subscription, Handler>>& handlers,
            ObservableObject::Subscription subscription) {
    // Removes every entry with that number; the counter only grows, so at most one entry matches.
    std::erase_if(handlers, [&](const auto& entry) { return entry.first == subscription; });
}

}  // namespace

ObservableObject::Subscription ObservableObject::SubscribePropertyChanging(ChangingHandler handler) {
    std::lock_guard lock(handlersLock_);
    changingHandlers_.emplace_back(nextSubscription_, std::move(handler));
    // Returns the number just used, then advances it: the first subscription gets 1 and the next
    // gets 2, whichever list it joins.
    return nextSubscription_++;
}

ObservableObject::Subscription ObservableObject::SubscribePropertyChanged(ChangedHandler handler) {
    std::lock_guard lock(handlersLock_);
    changedHandlers_.emplace_back(nextSubscription_, std::move(handler));
    return nextSubscription_++;
}

void ObservableObject::UnsubscribePropertyChanging(Subscription subscription) {
    std::lock_guard lock(handlersLock_);
    Remove(changingHandlers_, subscription);
}

void ObservableObject::UnsubscribePropertyChanged(Subscription subscription) {
    std::lock_guard lock(handlersLock_);
    Remove(changedHandlers_, subscription);
}

void ObservableObject::OnPropertyChanging(const PropertyChangingEventArgs& args) {
    std::vector<std::pair<Subscription, ChangingHandler>> handlers;
    {
        std::lock_guard lock(handlersLock_);
        handlers = changingHandlers_;
    }
    // A handler removed by an earlier handler during this loop is still called, because the copy
    // was taken first. A handler that throws stops the remaining ones, and the exception reaches
    // the caller.
    for (auto& [subscription, handler] : handlers) {
        handler(*this, args);
    }
}

void ObservableObject::OnPropertyChanged(const PropertyChangedEventArgs& args) {
    std::vector<std::pair<Subscription, ChangedHandler>> handlers;
    {
        std::lock_guard lock(handlersLock_);
        handlers = changedHandlers_;
    }
    for (auto& [subscription, handler] : handlers) {
        handler(*this, args);
    }
}

}  // namespace Corvane::Fenwick
