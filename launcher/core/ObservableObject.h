// Property-changing and property-changed notification for view models. A setter notifies only when the new
// value differs from the stored one; both notifications run on the setting thread before the setter returns.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Corvane::Fenwick {

class PropertyChangingEventArgs {
public:
    explicit PropertyChangingEventArgs(std::string propertyName) : propertyName_(std::move(propertyName)) {}
    const std::string& PropertyName() const { return propertyName_; }

private:
    std::string propertyName_;
};

class PropertyChangedEventArgs {
public:
    explicit PropertyChangedEventArgs(std::string propertyName) : propertyName_(std::move(propertyName)) {}
    const std::string& PropertyName() const { return propertyName_; }

private:
    std::string propertyName_;
};

class ObservableObject {
public:
    using ChangingHandler = std::function<void(ObservableObject& sender, const PropertyChangingEventArgs&)>;
    using ChangedHandler = std::function<void(ObservableObject& sender, const PropertyChangedEventArgs&)>;
    using Subscription = std::uint64_t;

    ObservableObject() = default;
    ObservableObject(const ObservableObject&) = delete;
    ObservableObject& operator=(const ObservableObject&) = delete;
    virtual ~ObservableObject() = default;

    Subscription SubscribePropertyChanging(ChangingHandler handler);
    Subscription SubscribePropertyChanged(ChangedHandler handler);
    void UnsubscribePropertyChanging(Subscription subscription);
    void UnsubscribePropertyChanged(Subscription subscription);

protected:
    void OnPropertyChanging(const PropertyChangingEventArgs& args);
    void OnPropertyChanged(const PropertyChangedEventArgs& args);

    // Stores value in field and notifies, unless the two compare equal. Texts compare ordinally (std::string
    // equality); lists held by shared_ptr compare by identity, as shared_ptr equality does.
    template <class T, class U>
    bool SetProperty(T& field, U&& value, const PropertyChangingEventArgs& changing,
                     const PropertyChangedEventArgs& changed) {
        if (field == value) {
            return false;
        }
        OnPropertyChanging(changing);
        field = std::forward<U>(value);
        OnPropertyChanged(changed);
        return true;
    }

private:
    // Handlers are copied out under the lock and called without it, so a handler may subscribe or
    // unsubscribe, and a slow handler does not hold up subscribers on other threads.
    std::mutex handlersLock_;
    Subscription nextSubscription_ = 1;
    std::vector<std::pair<Subscription, ChangingHandler>> changingHandlers_;
    std::vector<std::pair<Subscription, ChangedHandler>> changedHandlers_;
};

}  // namespace Corvane::Fenwick
