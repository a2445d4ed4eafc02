// Doubles of the UI toolkit's side for the view model and the launch sequence: a UI thread of their own with
// a dispatcher, a desktop lifetime, a dialog service that answers boxes, an asset loader, and an application
// object that ties them to a service container.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/IApplication.h"
#include "core/IAssetLoader.h"
#include "core/IDesktopLifetime.h"
#include "core/IDialogService.h"
#include "core/IUiDispatcher.h"
#include "core/ServiceContainer.h"

namespace Corvane::Fenwick::Testing {

constexpr auto kGenerousTimeout = std::chrono::seconds(60);

// A UI thread: runs posted work in order until stopped; later requests are dropped.
class FakeUiThread : public IUiDispatcher {
public:
    FakeUiThread();
    ~FakeUiThread() override;
    void Invoke(std::function<void()> work) override;
    bool CheckAccess() const override { return std::this_thread::get_id() == thread_.get_id(); }
    // Ends the loop; called on the UI thread by the lifetime's shutdown.
    void StopLoop();
    std::thread::id Id() const { return thread_.get_id(); }
    int InvokeCount() const;

private:
    void Run();
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopped_ = false;
    int invokeCount_ = 0;
    std::thread thread_;
};

class FakeLifetime : public IDesktopLifetime {
public:
    explicit FakeLifetime(FakeUiThread& ui) : ui_(ui) {}
    void Shutdown(int exitCode) override;
    // Waits for the shutdown; false on timeout.
    bool WaitForShutdown();
    int ShutdownCount() const;
    int ExitCode() const;
    bool RanOnUiThread() const;

private:
    FakeUiThread& ui_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    int shutdowns_ = 0;
    int exitCode_ = -1;
    bool onUiThread_ = false;
};

class FakeDialogService : public IDialogService {
public:
    void Show(std::shared_ptr<ObservableObject> viewModel) override;
    void ShowMessageBox(const MessageBoxSettings& settings) override;

    std::vector<MessageBoxSettings> Boxes() const;
    // Waits until at least count boxes have been shown; false on timeout.
    bool WaitForBoxes(std::size_t count);
    std::vector<std::string> BoxTexts() const;
    // Called for every box before it "closes"; may throw to fail the box.
    std::function<void(const MessageBoxSettings&)> onBox;
    std::vector<std::shared_ptr<ObservableObject>> shown;

private:
    mutable std::mutex lock_;
    std::condition_variable shownBox_;
    std::vector<MessageBoxSettings> boxes_;
};

struct FakeBitmap : Bitmap {
    explicit FakeBitmap(std::filesystem::path p) : path(std::move(p)) {}
    std::filesystem::path path;
};
struct FakeIcon : WindowIcon {
    explicit FakeIcon(std::filesystem::path p) : path(std::move(p)) {}
    std::filesystem::path path;  // empty for the packed default icon
};

// Decodes nothing: a file whose content is "broken" counts as undecodable.
class FakeAssetLoader : public IAssetLoader {
public:
    std::shared_ptr<Bitmap> LoadBitmap(const std::filesystem::path& file) override;
    std::shared_ptr<WindowIcon> LoadIcon(const std::filesystem::path& file) override;
    std::shared_ptr<WindowIcon> LoadDefaultIcon() override;
};

// The application object: current for its lifetime.
class FakeApplication : public IApplication {
public:
    explicit FakeApplication(bool desktopLifetime = true);
    ~FakeApplication() override;
    std::shared_ptr<ServiceContainer> Services() const override { return services; }
    IDesktopLifetime* DesktopLifetime() override { return hasLifetime_ ? &lifetime : nullptr; }
    IUiDispatcher& UiDispatcher() override { return ui; }

    FakeUiThread ui;
    FakeLifetime lifetime{ui};
    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    std::shared_ptr<ServiceContainer> services;

private:
    bool hasLifetime_;
    IApplication* previous_;
};

}  // namespace Corvane::Fenwick::Testing
