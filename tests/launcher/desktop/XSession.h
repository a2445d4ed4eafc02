// A desktop of the test's own: an X server (Xvfb on a display number it picks itself) with a window manager,
// and what a player does on it: find a window by its title, bring it to the front, press keys, close it, and
// look at the screen.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/Child.h"

namespace Desktop {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// Screen pixels as 0xRRGGBB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

class XSession {
public:
    static constexpr int ScreenWidth = 1024;
    static constexpr int ScreenHeight = 768;

    // Starts the server, with a screen of the given size, and the window manager; Failure() tells why when no
    // X server could start.
    explicit XSession(const std::filesystem::path& folder, int width = ScreenWidth,
                      int height = ScreenHeight);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    const std::string& Failure() const { return failure_; }
    const std::string& Display() const { return display_; }

    // The visible windows with exactly this title.
    std::vector<unsigned long> FindWindows(const std::string& title) const;
    // Every visible window that has a title.
    std::vector<unsigned long> VisibleWindows() const;
    // Brings a window to the front and gives it the keyboard, as a click on it would.
    void Activate(unsigned long window) const;
    // Presses keys on the focused window, e.g. "Return" or "alt+F4".
    void Key(const std::string& keys) const;
    // Where a window lies on the screen, without the window manager's frame.
    std::optional<Rect> Geometry(unsigned long window) const;
    // The same with the frame the window manager drew around it, as it says in _NET_FRAME_EXTENTS.
    std::optional<Rect> FrameGeometry(unsigned long window) const;
    Picture Grab(const Rect& area) const;

private:
    std::vector<std::string> Environment() const;
    bool WindowManagerReady() const;

    std::filesystem::path folder_;
    std::string failure_;
    std::string display_;
    std::unique_ptr<Support::Child> server_;
    std::unique_ptr<Support::Child> windowManager_;
    void* connection_ = nullptr;  // Xlib's Display, kept out of this header
};

}  // namespace Desktop
