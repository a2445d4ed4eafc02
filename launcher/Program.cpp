// The entry point: configures Qt, starts the application with the command line and runs the UI loop until the
// lifetime ends.
#include <QApplication>
#include <QtGlobal>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "App.h"
#include "platform/KnownFolders.h"
#include "properties/CompositeFormat.h"
#include "properties/PlayerMessages.h"
#include "services/ConfigurationKeyHeadStart.h"
#include "services/LauncherFiles.h"
#include "services/PathRules.h"

namespace Corvane::Fenwick {

class Program {
public:
    static int Main(int argc, char** argv);

private:
    static void BuildApp();
};

namespace {

// Set once Qt has started: until then a fatal message from Qt means it found no window system to use.
std::atomic<bool> qtStarted{false};

std::string DisplayNames() {
    std::string names;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
            names += std::string(names.empty() ? "" : ", ") + variable + "=" + value;
        }
    }
    return names.empty() ? Properties::PlayerMessages::Get("NoDisplayVariables") : names;
}

// Qt's own warnings and errors go to the trace output (standard error); its debug chatter is dropped.
void ToTraceOutput(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) {
        return;
    }
    if (type == QtFatalMsg && !qtStarted.load()) {
        // Qt would abort with a core dump and advice to reinstall, which would send the player the wrong way;
        // what the player needs to hear instead is that the launcher found no display, and where it looked.
        const std::string sentence = Format(Properties::PlayerMessages::Get("NoDisplay"), DisplayNames());
        std::fprintf(stderr, "%s\n", sentence.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    std::fprintf(stderr, "qt: %s\n", message.toLocal8Bit().constData());
}

// The configuration's key takes longer to derive than Qt takes to start, and the launch sequence reads the
// configuration first thing once the window has loaded: the derivation starts now, beside Qt's start-up,
// where the head start finds a processor to spare for it.
std::shared_ptr<ConfigurationKeyHeadStart> StartConfigurationKey() {
    try {
        auto headStart = std::make_shared<ConfigurationKeyHeadStart>(
            PathRules::Join(Platform::KnownFolders::System()->ProgramFolder(), LauncherFiles::Configuration));
        return headStart->Started() ? headStart : nullptr;
    } catch (const std::exception&) {
        // Only a head start is lost: the launch sequence finds and reports whatever is wrong.
        return nullptr;
    }
}

}  // namespace

void Program::BuildApp() {
    qInstallMessageHandler(ToTraceOutput);
    // The platform back-end (X11, Wayland, offscreen) is chosen by Qt at run time.
}

int Program::Main(int argc, char** argv) {
    // Standard output and error are for whoever started the launcher; when that reader has gone (a closed
    // pipe), a write fails and is lost, and the launcher goes on. The game gets the default back when it
    // starts.
    std::signal(SIGPIPE, SIG_IGN);
    // A write beyond the process's file-size limit would end the launcher silently, leaving its temporary
    // cache behind; ignored, the write fails with its own error, which takes the road of a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    BuildApp();
    const auto configurationKey = StartConfigurationKey();
    int exitCode = 0;
    {
        App app(argc, argv, std::vector<std::string>(argv, argv + argc), configurationKey);
        qtStarted.store(true);
        app.OnFrameworkInitializationCompleted();
        exitCode = app.Run();
        // A run that ended before reading the configuration never took the key.
        if (configurationKey) {
            configurationKey->Discard();
        }
        std::cout.flush();
        std::fflush(nullptr);
        // The launch sequence or the game's exit handler may still be running on their own threads; the
        // process ends here without waiting for them or unwinding the objects they use.
        std::_Exit(exitCode);
    }
}

}  // namespace Corvane::Fenwick

int main(int argc, char** argv) {
    return Corvane::Fenwick::Program::Main(argc, argv);
}
