/*
 * Runs a private X desktop for tests: an Xvfb server, an openbox window manager on it, and the
 * player's actions on it. The constructor starts Xvfb, reads back the display number it chose
 * through a pipe, opens an Xlib connection, then starts openbox and waits until the root window
 * names a supporting window manager. Problems up to the connection are kept in failure_ instead of
 * thrown, while a window manager that never gets ready throws. Finding, activating and typing go
 * through xdotool child processes run with the session's environment; geometry and screen grabs
 * use the Xlib connection directly.
 */
#include "XSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/Scratch.h"
#include "support/Wait.h"

namespace Desktop {

using Support::Child;
using Support::ChildLaunch;
using Support::ReadText;
using Support::RunTool;

namespace fs = std::filesystem;

namespace {

::Display* Connection(void* connection) {
    return static_cast<::Display*>(connection);
}

// A window may vanish between being found and being asked about: that is an answer, not a reason to exit.
int IgnoreErrors(::Display*, XErrorEvent*) {
    return 0;
}

std::string PathVariable() {
    const char* path = std::getenv("PATH");
    // Falls back to a fixed search path when PATH is unset, so the child processes can still find
    // Xvfb, openbox and xdotool.
    return std::string("PATH=") + (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
}

// Reads the display number that Xvfb writes once it accepts connections.
std::optional<std::string> ReadDisplayNumber(int descriptor, Child& server) {
    std::string number;
    // The loop ends when the 20-second deadline passes or the server exits. The 100 ms poll
    // timeout means a server exit is seen within about that long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && server.Running()) {
        pollfd ready{descriptor, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        // A read of 0 bytes (end of file once the server's end closes) or an error gives up with
        // no number.
        if (::read(descriptor, &c, 1) != 1) {
            break;
        }
        // Bytes are kept up to the newline: "7\n" yields "7".
        if (c == '\n') {
            return number;
        }
        number += c;
    }
    return std::nullopt;
}

}  // namespace

XSession::XSession(const fs::path& folder, int width, int height) : folder_(folder) {
    fs::create_directories(folder_ / "home");
    // Xvfb is told to write on descriptor 3, and the pipe's write end is handed to the launch for
    // that.
    int channel[2];
    if (::pipe(channel) != 0) {
        throw std::runtime_error("cannot make a pipe for the X server");
    }
    try {
        // -displayfd: the server takes the first free display number itself and says which once it is ready,
        // so parallel sessions never race for a number.
        server_ = std::make_unique<Child>(ChildLaunch{
            {"Xvfb", "-displayfd", "3", "-screen", "0",
             std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-noreset"},
            {PathVariable()},
            {},
            folder_ / "xvfb.log",
            channel[1]});
    } catch (const std::exception& error) {
        ::close(channel[0]);
        ::close(channel[1]);
        // Returns without throwing, so the caller must check Failure(). connection_ stays null.
        failure_ = std::string("Xvfb cannot be started (") + error.what() + ")";
        return;
    }
    ::close(channel[1]);
    const auto number = ReadDisplayNumber(channel[0], *server_);
    ::close(channel[0]);
    // A bare newline would give an empty number, which names no display.
    if (!number || number->empty()) {
        failure_ = "Xvfb did not start: " + ReadText(folder_ / "xvfb.log");
        return;
    }
    display_ = ":" + *number;
    // Set before the first connection so that X errors, such as a window that vanished, reach
    // IgnoreErrors instead of Xlib's default handler, which ends the process.
    XSetErrorHandler(IgnoreErrors);
    connection_ = XOpenDisplay(display_.c_str());
    if (connection_ == nullptr) {
        failure_ = "Xvfb started on " + display_ + " but accepts no connection";
        return;
    }

    windowManager_ = std::make_unique<Child>(
        ChildLaunch{{"openbox", "--sm-disable"}, Environment(), {}, folder_ / "window-manager.log", -1});
    // Stops once the property appears or openbox has exited. The check that follows tells the two
    // apart, and also catches a WaitUntil timeout.
    Support::WaitUntil([this] { return WindowManagerReady() || !windowManager_->Running(); });
    if (!WindowManagerReady()) {
        throw std::runtime_error("the window manager did not start: " +
                                 ReadText(folder_ / "window-manager.log"));
    }
}

// Tears down in reverse order of startup: the connection, then the window manager, then the
// server.
XSession::~XSession() {
    if (connection_ != nullptr) {
        XCloseDisplay(Connection(connection_));
    }
    windowManager_.reset();
    server_.reset();
}

std::vector<std::string> XSession::Environment() const {
    // HOME points into the session folder, so the programs started here keep their files there.
    return {PathVariable(), "DISPLAY=" + display_, "HOME=" + (folder_ / "home").string()};
}

bool XSession::WindowManagerReady() const {
    auto* connection = Connection(connection_);
    const Atom check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(connection, DefaultRootWindow(connection), check, 0, 1, False,
                                          XA_WINDOW, &type, &format, &count, &after, &data);
    // Reads at most one window-typed item. Exactly one means openbox has set the property.
    const bool ready = status == Success && count == 1;
    if (data != nullptr) {
        XFree(data);
    }
    return ready;
}

std::vector<unsigned long> XSession::FindWindows(const std::string& title) const {
    // xdotool's own title search does not match titles outside Latin-1, so the titles are compared here.
    const auto result = RunTool({"xdotool", "search", "--onlyvisible", "--name", "."}, Environment());
    std::vector<unsigned long> windows;
    std::istringstream lines(result.output);
    // xdotool prints one decimal window id per line. Extraction stops at the first text that is
    // not a number.
    for (unsigned long window = 0; lines >> window;) {
        // Runs one xdotool process per window. The trailing newline is dropped so that the title
        // compares exactly.
        auto name = RunTool({"xdotool", "getwindowname", std::to_string(window)}, Environment()).output;
        if (name.ends_with('\n')) {
            name.pop_back();
        }
        if (name == title) {
            windows.push_back(window);
        }
    }
    return windows;
}

std::vector<unsigned long> XSession::VisibleWindows() const {
    const auto result = RunTool({"xdotool", "search", "--onlyvisible", "--name", "."}, Environment());
    std::vector<unsigned long> windows;
    std::istringstream lines(result.output);
    for (unsigned long window = 0; lines >> window;) {
        windows.push_back(window);
    }
    return windows;
}

void XSession::Activate(unsigned long window) const {
    // --sync waits until the window is active, bounded here to 5 seconds.
    RunTool({"xdotool", "windowactivate", "--sync", std::to_string(window)}, Environment(),
            std::chrono::seconds(5));
}

void XSession::Key(const std::string& keys) const {
    RunTool({"xdotool", "key", "--clearmodifiers", keys}, Environment());
}

std::optional<Rect> XSession::Geometry(unsigned long window) const {
    auto* connection = Connection(connection_);
    XWindowAttributes attributes;
    // Both calls return 0 when the window is gone, which becomes nullopt.
    if (XGetWindowAttributes(connection, window, &attributes) == 0) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    ::Window child = 0;
    // Translates the window's own origin (0,0) into root coordinates to get its position on the
    // screen.
    if (!XTranslateCoordinates(connection, window, DefaultRootWindow(connection), 0, 0, &x, &y, &child)) {
        return std::nullopt;
    }
    return Rect{x, y, attributes.width, attributes.height};
}

std::optional<Rect> XSession::FrameGeometry(unsigned long window) const {
    auto area = Geometry(window);
    if (!area) {
        return std::nullopt;
    }
    auto* connection = Connection(connection_);
    const Atom extents = XInternAtom(connection, "_NET_FRAME_EXTENTS", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(connection, window, extents, 0, 4, False, XA_CARDINAL, &type,
                                          &format, &count, &after, &data);
    // If the property is missing or has another shape, the client area is returned unchanged.
    if (status == Success && count == 4 && format == 32) {
        // left, right, top, bottom; Xlib hands 32-bit items over as longs.
        const auto* sides = reinterpret_cast<const long*>(data);
        // Example: client at (100,80), 640x480, with extents left 1, right 1, top 20, bottom 4,
        // becomes (99,60), 642x504.
        area->x -= static_cast<int>(sides[0]);
        area->y -= static_cast<int>(sides[2]);
        area->width += static_cast<int>(sides[0] + sides[1]);
        area->height += static_cast<int>(sides[2] + sides[3]);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return area;
}

Picture XSession::Grab(const Rect& area) const {
    auto* connection = Connection(connection_);
    // Reads from the root window, so the area is in screen coordinates. A failed read gives
    // nullptr.
    XImage* image =
        XGetImage(connection, DefaultRootWindow(connection), area.x, area.y,
                  static_cast<unsigned>(area.width), static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        throw std::runtime_error("cannot read the screen");
    }
    Picture picture{area.width, area.height, {}};
    picture.pixels.reserve(static_cast<std::size_t>(area.width) * area.height);
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            // Pixels are stored row by row, matching Picture::At. The mask drops the top byte,
            // leaving 0xRRGGBB.
            picture.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
        }
    }
    XDestroyImage(image);
    return picture;
}

}  // namespace Desktop
