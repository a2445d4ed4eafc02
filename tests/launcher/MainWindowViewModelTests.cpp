/*
 * Tests the main window view model: its initial window state, the change notifications from its
 * setters, how it picks a splash image and icon from the BootAssets folder under the program
 * folder, how the last command-line argument selects the launch mode, how OnViewLoaded sets the
 * window look, and how CloseApp shuts down through the desktop lifetime. Each test builds its
 * files in a fresh scratch folder and makes its view model with a FakeAssetLoader, so a file whose
 * content is "broken" stands for one that fails to decode. Tests that reach the application first
 * create a FakeApplication, which becomes current and supplies the UI thread, lifetime and dialog
 * service.
 */
#include "viewmodels/MainWindowViewModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LauncherDoubles.h"
#include "support/Scratch.h"

namespace Corvane::Fenwick::ViewModels {
namespace {

using Testing::FakeApplication;
using Testing::FakeAssetLoader;
using Testing::FakeBitmap;
using Testing::FakeIcon;

// The default command line holds only a program name, which ParseLaunchMode maps to Normal.
std::unique_ptr<MainWindowViewModel> MakeViewModel(const std::filesystem::path& programFolder,
                                                   std::vector<std::string> commandLine = {"fenwick"}) {
    return std::make_unique<MainWindowViewModel>(std::make_shared<FakeAssetLoader>(), programFolder,
                                                 std::move(commandLine));
}

// Every notification, as "changing Name" or "changed Name".
std::vector<std::string> Record(MainWindowViewModel& viewModel, std::vector<std::string>& events) {
    // The handlers keep a reference to events, so that vector must stay alive for as long as the
    // view model can still raise notifications.
    viewModel.SubscribePropertyChanging([&events](ObservableObject&, const PropertyChangingEventArgs& args) {
        events.push_back("changing " + args.PropertyName());
    });
    viewModel.SubscribePropertyChanged([&events](ObservableObject&, const PropertyChangedEventArgs& args) {
        events.push_back("changed " + args.PropertyName());
    });
    return events;
}

TEST(MainWindowViewModelTest, StartsWithTheWindowStateOfAFreshLaunch) {
    Support::ScratchFolder folder;
    auto viewModel = MakeViewModel(folder.Path());
    EXPECT_EQ(viewModel->WindowDecoration(), WindowDecorations::Full);
    ASSERT_NE(viewModel->TransparencyLevels(), nullptr);
    EXPECT_EQ(*viewModel->TransparencyLevels(),
              (std::vector{WindowTransparencyLevel::Mica, WindowTransparencyLevel::AcrylicBlur,
                           WindowTransparencyLevel::Blur}));
    EXPECT_EQ(viewModel->MessageString(), "");
    EXPECT_FALSE(viewModel->IsStatusIndeterminate());
    EXPECT_TRUE(viewModel->IsWindowVisible());
    EXPECT_EQ(viewModel->WindowTitle(), "Starting up the game...");
    EXPECT_TRUE(viewModel->ShowSplashImage());
    EXPECT_EQ(viewModel->StackVAlignment(), VerticalAlignment::Bottom);
    // Null because the scratch folder has no BootAssets images at all.
    EXPECT_EQ(viewModel->SplashImage(), nullptr);
    EXPECT_EQ(viewModel->Mode(), LaunchMode::Normal);
}

TEST(MainWindowViewModelTest, SettersNotifyOnlyOnARealChange) {
    struct Case {
        std::string name;
        std::function<void(MainWindowViewModel&)> setSame;
        std::function<void(MainWindowViewModel&)> setOther;
    };
    // setSame writes the current value and must stay silent. setOther writes a different value
    // twice, so a setter that compares values fires one changing/changed pair and then stays
    // silent. The WindowTitle case changes only the case of one letter, which must still count as
    // a change.
    const std::vector<Case> cases = {
        {"WindowDecoration", [](auto& vm) { vm.SetWindowDecoration(WindowDecorations::Full); },
         [](auto& vm) { vm.SetWindowDecoration(WindowDecorations::None); }},
        {"TransparencyLevels", [](auto& vm) { vm.SetTransparencyLevels(vm.TransparencyLevels()); },
         // A new list with the same levels is another list.
         [](auto& vm) {
             // The same-value check compares the list pointer, not the levels, so this copy with
             // equal contents still notifies.
             vm.SetTransparencyLevels(
                 std::make_shared<std::vector<WindowTransparencyLevel>>(*vm.TransparencyLevels()));
         }},
        {"MessageString", [](auto& vm) { vm.SetMessageString(""); },
         [](auto& vm) { vm.SetMessageString("Loading data..."); }},
        {"IsStatusIndeterminate", [](auto& vm) { vm.SetIsStatusIndeterminate(false); },
         [](auto& vm) { vm.SetIsStatusIndeterminate(true); }},
        {"IsWindowVisible", [](auto& vm) { vm.SetIsWindowVisible(true); },
         [](auto& vm) { vm.SetIsWindowVisible(false); }},
        {"WindowTitle", [](auto& vm) { vm.SetWindowTitle("Starting up the game..."); },
         [](auto& vm) { vm.SetWindowTitle("starting up the game..."); }},
        {"ShowSplashImage", [](auto& vm) { vm.SetShowSplashImage(true); },
         [](auto& vm) { vm.SetShowSplashImage(false); }},
        {"StackVAlignment", [](auto& vm) { vm.SetStackVAlignment(VerticalAlignment::Bottom); },
         [](auto& vm) { vm.SetStackVAlignment(VerticalAlignment::Center); }},
    };
    Support::ScratchFolder folder;
    for (const auto& c : cases) {
        // A fresh view model for each case, so one case's writes never become the next case's
        // current value.
        auto viewModel = MakeViewModel(folder.Path());
        std::vector<std::string> events;
        Record(*viewModel, events);
        c.setSame(*viewModel);
        EXPECT_TRUE(events.empty()) << c.name;
        c.setOther(*viewModel);
        c.setOther(*viewModel);
        // Two fresh lists give two pairs: changing, changed, changing, changed.
        if (c.name == "TransparencyLevels") {
            // Each call makes yet another list.
            EXPECT_EQ(events.size(), 4u);
        } else {
            EXPECT_EQ(events, (std::vector<std::string>{"changing " + c.name, "changed " + c.name}))
                << c.name;
        }
    }
}

TEST(MainWindowViewModelTest, SplashImagePrefersWebpThenPngAndTreatsUndecodableAsAbsent) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        std::string expected;  // file name of the chosen image; empty for none
    };
    // webp is tried before png. A webp that exists but fails to decode yields no image rather than
    // falling back to the png. A lower-case name is not found, and a folder named like the webp is
    // skipped so the png is used.
    const std::vector<Case> cases = {
        {{}, ""},
        {{{"SplashImage.png", "png"}}, "SplashImage.png"},
        {{{"SplashImage.webp", "webp"}}, "SplashImage.webp"},
        {{{"SplashImage.webp", "webp"}, {"SplashImage.png", "png"}}, "SplashImage.webp"},
        {{{"SplashImage.webp", "broken"}, {"SplashImage.png", "png"}}, ""},
        {{{"splashimage.png", "png"}}, ""},
        // A folder is no image: it hides neither the PNG nor the packed default.
        {{{"SplashImage.webp/", ""}, {"SplashImage.png", "png"}}, "SplashImage.png"},
    };
    for (const auto& c : cases) {
        Support::ScratchFolder folder;
        for (const auto& [name, content] : c.files) {
            // A trailing slash marks an entry to be created as a directory instead of a file.
            if (name.ends_with('/')) {
                std::filesystem::create_directories(folder / "BootAssets" / name);
            } else {
                Support::WriteFile(folder / "BootAssets" / name, content);
            }
        }
        auto viewModel = MakeViewModel(folder.Path());
        // Cast to FakeBitmap so the test can read which file the loader was given.
        auto image = std::dynamic_pointer_cast<FakeBitmap>(viewModel->SplashImage());
        if (c.expected.empty()) {
            EXPECT_EQ(viewModel->SplashImage(), nullptr) << c.files.size();
        } else {
            ASSERT_NE(image, nullptr) << c.expected;
            EXPECT_EQ(image->path, folder / "BootAssets" / c.expected);
        }
    }
}

TEST(MainWindowViewModelTest, SplashIconComesFromBootAssetsOrThePackedDefault) {
    struct Case {
        std::string content;  // empty: no icon file
        bool fromFile;
    };
    // A missing or broken icon falls back to LoadDefaultIcon, whose FakeIcon has an empty path; in
    // every case an icon is returned.
    for (const auto& c : {Case{"", false}, Case{"icon", true}, Case{"broken", false}}) {
        Support::ScratchFolder folder;
        if (!c.content.empty()) {
            Support::WriteFile(folder / "BootAssets" / "SplashIcon.ico", c.content);
        }
        auto viewModel = MakeViewModel(folder.Path());
        auto icon = std::dynamic_pointer_cast<FakeIcon>(viewModel->SplashIcon());
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->path, c.fromFile ? folder / "BootAssets" / "SplashIcon.ico" : std::filesystem::path())
            << c.content;
    }
}

TEST(MainWindowViewModelTest, TheLastArgumentChoosesTheLaunchMode) {
    struct Case {
        std::vector<std::string> arguments;
        LaunchMode mode;
    };
    // Only the last element is compared, exactly and case-sensitively: {"fenwick", "--cleanup",
    // "--qload"} gives QuickLoad, a trailing unknown argument gives Normal, a trailing space gives
    // Normal, and an empty list gives Normal.
    const std::vector<Case> cases = {
        {{"fenwick"}, LaunchMode::Normal},
        {{}, LaunchMode::Normal},
        {{"fenwick", "--cleanup"}, LaunchMode::Cleanup},
        {{"fenwick", "--prebuild"}, LaunchMode::Prebuild},
        {{"fenwick", "--rebuild"}, LaunchMode::Rebuild},
        {{"fenwick", "--qload"}, LaunchMode::QuickLoad},
        {{"fenwick", "--cleanup", "--qload"}, LaunchMode::QuickLoad},
        {{"fenwick", "--qload", "--other"}, LaunchMode::Normal},
        {{"fenwick", "--Cleanup"}, LaunchMode::Normal},
        {{"fenwick", "--cleanup "}, LaunchMode::Normal},
        {{"--rebuild"}, LaunchMode::Rebuild},  // element 0 counts like any other
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MainWindowViewModel::ParseLaunchMode(c.arguments), c.mode)
            << (c.arguments.empty() ? "" : c.arguments.back());
    }
}

TEST(MainWindowViewModelTest, ViewLoadedPicksTheLookBySplashImage) {
    for (bool withSplash : {false, true}) {
        Support::ScratchFolder folder;
        if (withSplash) {
            Support::WriteFile(folder / "BootAssets" / "SplashImage.png", "png");
        }
        // Created before OnViewLoaded so the launch sequence finds a current application with a
        // dispatcher, lifetime and dialog service.
        FakeApplication application;
        auto viewModel = MakeViewModel(folder.Path(), {"fenwick", "--rebuild"});
        auto initialLevels = viewModel->TransparencyLevels();
        viewModel->OnViewLoaded();
        // The checks below run only after the shutdown has been observed, so they read the state
        // that the sequence left behind.
        ASSERT_TRUE(application.lifetime.WaitForShutdown());  // no configuration: box, then shutdown
        EXPECT_EQ(viewModel->Mode(), LaunchMode::Rebuild);
        if (withSplash) {
            EXPECT_EQ(viewModel->WindowDecoration(), WindowDecorations::None);
            EXPECT_EQ(*viewModel->TransparencyLevels(), std::vector{WindowTransparencyLevel::None});
            EXPECT_TRUE(viewModel->ShowSplashImage());
            EXPECT_EQ(viewModel->StackVAlignment(), VerticalAlignment::Bottom);
        } else {
            EXPECT_EQ(viewModel->WindowDecoration(), WindowDecorations::Full);
            // Without a splash image the original list object is kept, not merely a list with
            // equal contents.
            EXPECT_EQ(viewModel->TransparencyLevels(), initialLevels);
            EXPECT_FALSE(viewModel->ShowSplashImage());
            EXPECT_EQ(viewModel->StackVAlignment(), VerticalAlignment::Center);
        }
        viewModel.reset();  // joins the sequence before the doubles go
    }
}

TEST(CloseAppTest, ShutsDownOnTheUiThreadWithCodeZeroOnce) {
    Support::ScratchFolder folder;
    FakeApplication application;
    auto viewModel = MakeViewModel(folder.Path());
    viewModel->CloseApp();  // from this thread, not the UI thread: waits for the shutdown
    EXPECT_EQ(application.lifetime.ShutdownCount(), 1);
    EXPECT_EQ(application.lifetime.ExitCode(), 0);
    // True only if Shutdown ran with CheckAccess true, so CloseApp went through the UI dispatcher.
    EXPECT_TRUE(application.lifetime.RanOnUiThread());
    EXPECT_TRUE(viewModel->IsClosing());
    // A second call, with IsClosing already set, must not shut down again.
    viewModel->CloseApp();
    EXPECT_EQ(application.lifetime.ShutdownCount(), 1);
}

TEST(CloseAppTest, OnTheUiThreadTheShutdownRunsAtOnce) {
    Support::ScratchFolder folder;
    FakeApplication application;
    auto viewModel = MakeViewModel(folder.Path());
    int countInside = -1;
    // Invoke from the test thread blocks until the lambda has run, so countInside is set before
    // the check. Inside the lambda CloseApp is already on the UI thread, so the shutdown has
    // finished when it returns.
    application.ui.Invoke([&] {
        viewModel->CloseApp();
        countInside = application.lifetime.ShutdownCount();
    });
    EXPECT_EQ(countInside, 1);
}

TEST(CloseAppTest, UnderAnotherLifetimeNothingIsShutDown) {
    Support::ScratchFolder folder;
    // DesktopLifetime() returns null for this application.
    FakeApplication application(/*desktopLifetime=*/false);
    auto viewModel = MakeViewModel(folder.Path());
    viewModel->CloseApp();
    EXPECT_EQ(application.lifetime.ShutdownCount(), 0);
    // Zero invokes shows that, without a desktop lifetime, CloseApp does not dispatch to the UI
    // thread at all, yet still marks the view model as closing.
    EXPECT_EQ(application.ui.InvokeCount(), 0);
    EXPECT_TRUE(viewModel->IsClosing());
}

}  // namespace
}  // namespace Corvane::Fenwick::ViewModels
