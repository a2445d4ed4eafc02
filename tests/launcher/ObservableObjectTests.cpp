/*
 * Checks ObservableObject's SetProperty through Sample, a small subclass with an optional string
 * and a shared vector. SetProperty raises the changing event while the old value is still stored
 * and the changed event once the new one is in place. It raises them only when the value differs:
 * optionals compare by value, with absent unequal to empty, and shared pointers compare by
 * identity. A Recorder subscribes to both events and logs each event together with the text the
 * sender holds at that moment. A handler may unsubscribe itself from inside its own notification.
 */
#include "core/ObservableObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Corvane::Fenwick {
namespace {

class Sample : public ObservableObject {
public:
    const std::optional<std::string>& Text() const { return text_; }
    void SetText(std::optional<std::string> value) {
        // Passes the shared static argument objects, so every notification for Text carries the
        // same "Text" instances.
        SetProperty(text_, std::move(value), textChanging, textChanged);
    }

    const std::shared_ptr<std::vector<int>>& Items() const { return items_; }
    void SetItems(std::shared_ptr<std::vector<int>> value) {
        SetProperty(items_, std::move(value), itemsChanging, itemsChanged);
    }

    // static inline gives one definition of each argument object in the program, with no
    // definition outside the class.
    static inline const PropertyChangingEventArgs textChanging{"Text"};
    static inline const PropertyChangedEventArgs textChanged{"Text"};
    static inline const PropertyChangingEventArgs itemsChanging{"Items"};
    static inline const PropertyChangedEventArgs itemsChanged{"Items"};

private:
    // Starts as an empty string, not absent, so setting nullopt counts as a change.
    std::optional<std::string> text_ = std::string();
    // Starts as a fresh vector {1, 2}. Copying its contents into a new vector gives equal contents
    // under a different pointer.
    std::shared_ptr<std::vector<int>> items_ = std::make_shared<std::vector<int>>(std::vector<int>{1, 2});
};

// Records every notification with the value the property held when it was raised.
struct Recorder {
    std::vector<std::string> events;
    // The lambdas capture this, so the recorder must outlive any change made to the sample. Each
    // test declares both in one scope and sets nothing after the recorder goes.
    void Attach(Sample& sample) {
        sample.SubscribePropertyChanging(
            [this](ObservableObject& sender, const PropertyChangingEventArgs& args) {
                events.push_back("changing " + args.PropertyName() + " " +
                                 Describe(static_cast<Sample&>(sender)));
            });
        sample.SubscribePropertyChanged([this](ObservableObject& sender,
                                               const PropertyChangedEventArgs& args) {
            events.push_back("changed " + args.PropertyName() + " " + Describe(static_cast<Sample&>(sender)));
        });
    }
    static std::string Describe(const Sample& sample) { return sample.Text().value_or("<none>"); }
};

TEST(ObservableObjectTest, TextNotifiesOnlyWhenItDiffersOrdinally) {
    struct Case {
        std::optional<std::string> value;
        bool notifies;
    };
    // Starting from the empty text each time.
    const Case cases[] = {
        {std::string(), false},
        {std::nullopt, true},  // absent differs from empty
        {std::string("a"), true},
        {std::string(" "), true},
    };
    // A fresh sample and recorder on each row keep the rows apart, so each starts from the empty
    // text.
    for (const auto& c : cases) {
        Sample sample;
        Recorder recorder;
        recorder.Attach(sample);
        sample.SetText(c.value);
        // A notifying change always logs exactly two events, changing then changed; an unchanged
        // value logs none.
        EXPECT_EQ(recorder.events.size(), c.notifies ? 2u : 0u) << c.value.value_or("<none>");
    }
}

TEST(ObservableObjectTest, ChangingSeesTheOldValueAndChangedTheNew) {
    Sample sample;
    sample.SetText(std::string("old"));
    Recorder recorder;
    recorder.Attach(sample);
    // The changing handler still reads "old" and the changed handler reads "new". The second
    // SetText with the same value adds nothing, so exactly one pair is logged.
    sample.SetText(std::string("new"));
    sample.SetText(std::string("new"));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"changing Text old", "changed Text new"}));
}

TEST(ObservableObjectTest, ListsCompareByIdentity) {
    Sample sample;
    Recorder recorder;
    recorder.Attach(sample);
    // Passing back the same pointer is no change, whatever the vector holds.
    sample.SetItems(sample.Items());
    EXPECT_TRUE(recorder.events.empty());
    // A new pointer to equal contents is a change, because pointers compare by identity.
    sample.SetItems(std::make_shared<std::vector<int>>(*sample.Items()));
    EXPECT_EQ(recorder.events.size(), 2u);
}

TEST(ObservableObjectTest, UnsubscribedHandlersHearNothingAndMayLeaveWhileNotified) {
    Sample sample;
    int calls = 0;
    // self is filled in only after SubscribePropertyChanged returns. The handler captures it by
    // reference, so by the time the handler runs it sees the real subscription id.
    ObservableObject::Subscription self = 0;
    self = sample.SubscribePropertyChanged([&](ObservableObject& sender, const PropertyChangedEventArgs&) {
        ++calls;
        sender.UnsubscribePropertyChanged(self);
    });
    sample.SetText(std::string("a"));
    // The handler removed itself during the first notification, so this change reaches no one and
    // calls stays at 1.
    sample.SetText(std::string("b"));
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace Corvane::Fenwick
