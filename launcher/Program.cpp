// The entry point: configures Qt, starts the application with the command line and runs the UI loop until the
// lifetime ends.
#include <QApplication>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "App.h"

namespace Corvane::Fenwick {

class Program {
public:
    static int Main(int argc, char** argv);

private:
    static void BuildApp();
};

namespace {

// Qt's own warnings and errors go to the trace output (standard error); its debug chatter is dropped.
void ToTraceOutput(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) {
        return;
    }
    std::fprintf(stderr, "qt: %s\n", message.toLocal8Bit().constData());
}

}  // namespace

void Program::BuildApp() {
    qInstallMessageHandler(ToTraceOutput);
    // The platform back-end (X11, Wayland, offscreen) is chosen by Qt at run time.
}

int Program::Main(int argc, char** argv) {
    BuildApp();
    int exitCode = 0;
    {
        App app(argc, argv, std::vector<std::string>(argv, argv + argc));
        app.OnFrameworkInitializationCompleted();
        exitCode = app.Run();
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
