// The Qt side against the real widgets on the offscreen platform: the window's bindings and visibility, the
// message box, the lifetime's endings and the asset loader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "QtTestSupport.h"
#include "ViewFinder.h"
#include "core/IApplication.h"
#include "core/IViewLoaded.h"
#include "desktop/QtAssetLoader.h"
#include "desktop/QtDesktopLifetime.h"
#include "desktop/QtDialogService.h"
#include "desktop/QtUiDispatcher.h"
#include "desktop/ToolkitTranslations.h"
#include "support/Scratch.h"
#include "viewmodels/MainWindowViewModel.h"
#include "views/MainWindow.h"

namespace Corvane::Fenwick::Desktop {
namespace {

using Testing::SpinUntil;
using ViewModels::MainWindowViewModel;
using Views::MainWindow;

// The application's dispatcher and lifetime, current for the test.
class TestApplication : public IApplication {
public:
    // Setting the current application here and clearing it in the destructor keeps this object
    // current for exactly the test's scope, so anything reaching IApplication's current instance
    // in between gets this dispatcher and lifetime.
    TestApplication() { IApplication::SetCurrent(this); }
    ~TestApplication() override {
        IApplication::SetCurrent(nullptr);
        // Windows declared after the application in a test are already destroyed by now, so this
        // deletes what is left over, such as views made by QtDialogService::Show, before the next
        // test starts.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            delete window;
        }
    }
    // No service container is offered; the tests build the loader, dialog service and view models
    // they need directly.
    std::shared_ptr<ServiceContainer> Services() const override { return nullptr; }
    IDesktopLifetime* DesktopLifetime() override { return &lifetime; }
    IUiDispatcher& UiDispatcher() override { return dispatcher; }

    // The dispatcher is declared before the lifetime, so it is constructed first and destroyed
    // last.
    QtUiDispatcher dispatcher{qApp};
    QtDesktopLifetime lifetime;
};

// Each view model gets a real QtAssetLoader, the given folder and a one-element string list;
// SplashLookAndPlainLook relies on that folder to hold BootAssets/SplashImage.png.
std::shared_ptr<MainWindowViewModel> MakeViewModel(const std::filesystem::path& folder) {
    return std::make_shared<MainWindowViewModel>(std::make_shared<QtAssetLoader>(), folder,
                                                 std::vector<std::string>{"fenwick"});
}

// Runs action on a thread of its own while the UI thread keeps its loop going; returns once it has finished.
void OnWorker(const std::function<void()>& action) {
    // The flag is atomic because the worker writes it while the UI thread reads it inside
    // SpinUntil.
    std::atomic<bool> done{false};
    // Capturing by reference works because the function does not return before the thread is
    // joined.
    std::thread worker([&] {
        action();
        done = true;
    });
    // SpinUntil keeps the UI thread's events flowing while waiting, so work the action hands to
    // the UI thread can run; a bare join here would block the loop the action may be waiting on.
    EXPECT_TRUE(SpinUntil([&] { return done.load(); }));
    // The join also runs if SpinUntil gave up, so a stuck action stalls the test rather than
    // leaving a running thread behind.
    worker.join();
}

TEST(MainWindowTest, BindingsCarryChangesFromAnyThreadToTheWindow) {
    Support::ScratchFolder folder;
    TestApplication application;
    auto viewModel = MakeViewModel(folder.Path());
    MainWindow window;
    window.SetDataContext(viewModel);
    window.show();

    auto* text = window.findChild<QLabel*>(QString(), Qt::FindChildrenRecursively);
    auto* progress = window.findChild<QProgressBar*>();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(window.windowTitle(), "Starting up the game...");
    EXPECT_EQ(progress->maximum(), 100);  // determinate until told otherwise

    OnWorker([&] {
        viewModel->SetMessageString("Loading data...");
        viewModel->SetIsStatusIndeterminate(true);
        viewModel->SetWindowTitle("My Game");
    });
    // The window title is the value waited for; the message label and the progress bar are then
    // checked only once.
    ASSERT_TRUE(SpinUntil([&] { return window.windowTitle() == "My Game"; }));
    bool found = false;
    // The message label is not picked out by name, so any label in the window showing the text
    // counts.
    for (auto* label : window.findChildren<QLabel*>()) {
        found = found || label->text() == "Loading data...";
    }
    (void)text;
    EXPECT_TRUE(found);
    // A QProgressBar with both minimum and maximum at 0 shows a busy indicator, which is how the
    // indeterminate status appears.
    EXPECT_EQ(progress->maximum(), 0);  // indeterminate
    EXPECT_GE(window.width(), 500);
    EXPECT_GE(window.height(), 50);
}

TEST(MainWindowTest, SplashLookAndPlainLook) {
    Support::ScratchFolder folder;
    // A 640x360 image saved as BootAssets/SplashImage.png under the folder handed to the view
    // model gives it a splash image to load.
    QImage splash(640, 360, QImage::Format_ARGB32);
    splash.fill(Qt::darkGreen);
    std::filesystem::create_directories(folder / "BootAssets");
    ASSERT_TRUE(splash.save(QString::fromStdString((folder / "BootAssets" / "SplashImage.png").string())));

    TestApplication application;
    auto viewModel = MakeViewModel(folder.Path());
    // The splash must already be loaded when the view model is constructed, before any window
    // binds to it.
    ASSERT_NE(viewModel->SplashImage(), nullptr);
    MainWindow window;
    window.SetDataContext(viewModel);
    window.show();
    EXPECT_EQ(window.size(), QSize(640, 360));  // the window takes the image's size

    viewModel->SetWindowDecoration(WindowDecorations::None);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.isVisible());  // changing the frame does not hide it

    EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));  // mica and blur are not offered
    // Per the comment above, Blur is not offered, so it is Transparent, second in the list, that
    // turns the translucent background on.
    viewModel->SetTransparencyLevels(std::make_shared<std::vector<WindowTransparencyLevel>>(
        std::vector{WindowTransparencyLevel::Blur, WindowTransparencyLevel::Transparent}));
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));

    viewModel->SetShowSplashImage(false);
    viewModel->SetStackVAlignment(VerticalAlignment::Center);
    // With the splash hidden, the width falls back from 640 to the 500 minimum.
    EXPECT_EQ(window.width(), 500);  // the stack alone, at least 500 wide
}

TEST(MainWindowTest, VisibilityFollowsTheViewModelAndTheSetterWaits) {
    Support::ScratchFolder folder;
    TestApplication application;
    auto viewModel = MakeViewModel(folder.Path());
    MainWindow window;
    window.SetDataContext(viewModel);
    window.show();

    // Written on the worker and read on the UI thread afterwards, hence atomic.
    std::atomic<bool> hiddenWhenSetterReturned{false};
    OnWorker([&] {
        viewModel->SetIsWindowVisible(false);
        // This reads the window's state on the worker right after the setter, so it is true only
        // if the setter blocked until the UI thread had applied the hide.
        hiddenWhenSetterReturned = !window.isVisible();
    });
    EXPECT_TRUE(hiddenWhenSetterReturned);
    // Other properties never show or hide the window.
    OnWorker([&] { viewModel->SetMessageString("Initializing..."); });
    // Pending events are flushed first, so a show wrongly queued by the message change would
    // already have run before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
    // On the UI thread the show happens at once.
    viewModel->SetIsWindowVisible(true);
    EXPECT_TRUE(window.isVisible());
}

TEST(MainWindowTest, ADataContextOfAnotherKindIsATypeError) {
    MainWindow window;
    // std::bad_cast is what a failed dynamic_cast to a reference type throws, so a context that is
    // not a MainWindowViewModel is rejected that way.
    EXPECT_THROW(window.SetDataContext(std::make_shared<ObservableObject>()), std::bad_cast);
    // A null context is accepted and leaves the window with no view model.
    window.SetDataContext(nullptr);
    EXPECT_EQ(window.ViewModel(), nullptr);
}

class LoadedViewModel : public ObservableObject, public IViewLoaded {
public:
    // The check compares the calling thread with the thread that owns qApp; the result is atomic
    // because the test polls it from SpinUntil.
    void OnViewLoaded() override { loadedOnUi = QThread::currentThread() == qApp->thread(); }
    std::atomic<bool> loadedOnUi{false};
};

// A minimal widget with SetDataContext, enough for ViewFinder registration; it keeps the context
// so the test can compare it.
class PlainView : public QWidget {
public:
    void SetDataContext(std::shared_ptr<ObservableObject> context) { dataContext = std::move(context); }
    std::shared_ptr<ObservableObject> dataContext;
};

TEST(QtDialogServiceTest, ShowFindsTheViewMakesItTheMainWindowAndReportsLoaded) {
    TestApplication application;
    ViewFinder finder;
    finder.Register<LoadedViewModel, PlainView>();
    // Registering the same view model type a second time throws std::logic_error.
    EXPECT_THROW((finder.Register<LoadedViewModel, PlainView>()), std::logic_error);
    QtDialogService dialogs(finder, application.dispatcher, application.lifetime);

    auto viewModel = std::make_shared<LoadedViewModel>();
    dialogs.Show(viewModel);
    // No main window was set beforehand, so the view created by Show becomes the lifetime's main
    // window.
    auto* view = dynamic_cast<PlainView*>(application.lifetime.MainWindow());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->dataContext, viewModel);
    EXPECT_TRUE(view->isVisible());
    // The loaded notice can arrive after Show returns, so it is polled rather than checked at
    // once.
    EXPECT_TRUE(SpinUntil([&] { return viewModel->loadedOnUi.load(); }));

    // A second window does not replace the main window.
    dialogs.Show(std::make_shared<LoadedViewModel>());
    EXPECT_EQ(application.lifetime.MainWindow(), view);
}

TEST(QtDialogServiceTest, MessageBoxIsModalOverTheMainWindowAndTheCallerWaitsUntilClosed) {
    TestApplication application;
    ViewFinder finder;
    QtDialogService dialogs(finder, application.dispatcher, application.lifetime);
    QWidget mainWindow;
    application.lifetime.SetMainWindow(&mainWindow);
    mainWindow.show();

    // The box runs its own loop inside the UI thread's, so it is inspected and closed from a timer.
    struct Seen {
        QString text, title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        qsizetype buttons = 0;
        QWidget* parent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        bool callerWasWaiting = false;
    } seen;
    std::atomic<bool> returned{false};
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Until the box is up there is no active modal widget, and the callback just waits for the
        // next 5 ms tick.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        // Polling stops before the click, so the callback does not inspect anything again while
        // the box is closing.
        poll.stop();
        seen = {box->text(),         box->windowTitle(),    box->icon(),     box->buttons().size(),
                box->parentWidget(), box->windowModality(), !returned.load()};
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    // The box is requested from a worker thread so the UI thread stays free to run it.
    std::thread worker([&] {
        dialogs.ShowMessageBox(
            {"Drive / not found.", "Ack! An error occured.", MessageBoxButtons::Ok, MessageBoxIcon::Error});
        returned = true;
    });
    EXPECT_TRUE(SpinUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(seen.text, "Drive / not found.");
    EXPECT_EQ(seen.title, "Ack! An error occured.");
    // MessageBoxIcon::Error becomes QMessageBox::Critical, and MessageBoxButtons::Ok gives a
    // single button.
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_EQ(seen.parent, &mainWindow);
    EXPECT_EQ(seen.modality, Qt::WindowModal);
    EXPECT_TRUE(seen.callerWasWaiting);
}

TEST(ToolkitTranslationsTest, TheErrorBoxButtonSpeaksThePlayersLanguage) {
    // A fresh box is built on each call, so the button text reflects whichever translations are
    // installed at that moment.
    const auto okText = [] {
        QMessageBox box(QMessageBox::Critical, "title", "text", QMessageBox::Ok);
        return box.button(QMessageBox::Ok)->text().toStdString();
    };
    {
        ToolkitTranslations greek("el-GR");
        EXPECT_EQ(okText(), "Εντάξει");
    }
    EXPECT_EQ(okText(), "OK");  // removed with the object
    {
        ToolkitTranslations english("en-US");
        EXPECT_EQ(okText(), "OK");
    }
    // A language that the system's Qt translates comes from its own translation.
    ToolkitTranslations german("de-DE");
    if (!german.HasSystemTranslation()) {
        GTEST_SKIP() << "Qt's German translation is not installed";
    }
    // QPlatformTheme is the translation context Qt uses for its standard button texts.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), "Abbrechen");
}

TEST(QtDesktopLifetimeTest, ClosingTheMainWindowEndsTheLoopWithZeroButHidingDoesNot) {
    TestApplication application;
    QWidget mainWindow;
    application.lifetime.SetMainWindow(&mainWindow);
    mainWindow.show();
    // Zero-delay timers fire once exec starts its loop.
    QTimer::singleShot(0, [&] {
        mainWindow.hide();  // a hidden window is still open
        // The 50 ms gap leaves time for a hidden main window, or the box closing, to end the loop
        // if either wrongly did.
        QTimer::singleShot(50, [&] {
            EXPECT_TRUE(true);
            mainWindow.close();
        });
    });
    QTimer::singleShot(0, [] {
        // A box closing while the main window is hidden must not end the loop either.
        auto* box = new QMessageBox(QMessageBox::Critical, "t", "x", QMessageBox::Ok);
        // WA_DeleteOnClose frees the heap-allocated box when it closes.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        box->close();
    });
    // exec returns only once the loop ends; 0 is the code expected from closing the main window.
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST(QtDesktopLifetimeTest, ShutdownClosesAnOpenBoxAndEndsTheLoopWithItsCode) {
    TestApplication application;
    ViewFinder finder;
    QtDialogService dialogs(finder, application.dispatcher, application.lifetime);
    QWidget mainWindow;
    application.lifetime.SetMainWindow(&mainWindow);
    mainWindow.show();

    std::atomic<bool> boxReturned{false};
    std::thread boxCaller([&] {
        dialogs.ShowMessageBox({"text", "title", MessageBoxButtons::Ok, MessageBoxIcon::Error});
        boxReturned = true;
    });
    // Once the box is up (seen from the UI thread), another thread shuts down as CloseApp does.
    std::thread closer;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() == nullptr) {
            return;
        }
        poll.stop();
        // Shutdown is sent through the dispatcher from a thread other than the UI thread, as
        // CloseApp does.
        closer =
            std::thread([&] { application.dispatcher.Invoke([&] { application.lifetime.Shutdown(0); }); });
    });
    poll.start();
    // The loop ends with the code passed to Shutdown, 0 here.
    EXPECT_EQ(QApplication::exec(), 0);
    // The dispatcher is closed before joining the closer, whose Invoke was aimed at a UI thread
    // whose loop has now ended.
    application.dispatcher.Close();
    closer.join();
    boxCaller.join();
    // The box caller returned, so the shutdown closed the box it was waiting on.
    EXPECT_TRUE(boxReturned);
    EXPECT_FALSE(mainWindow.isVisible());
}

TEST(QtAssetLoaderTest, DecodesImagesAndIconsAndRefusesDamagedFiles) {
    Support::ScratchFolder folder;
    QImage image(8, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const auto webp = folder / "a.webp";
    const auto ico = folder / "a.ico";
    // Both saves depend on Qt's WebP and ICO image plugins; without them the assertions stop the
    // test here.
    ASSERT_TRUE(image.save(QString::fromStdString(webp.string()), "WEBP"));
    ASSERT_TRUE(image.save(QString::fromStdString(ico.string()), "ICO"));
    // A text file with a .png name must fail to decode rather than yield an empty image.
    Support::WriteFile(folder / "broken.png", "not an image");

    QtAssetLoader loader;
    auto bitmap = std::dynamic_pointer_cast<QtBitmap>(loader.LoadBitmap(webp));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Image().size(), QSize(8, 4));
    EXPECT_NE(loader.LoadIcon(ico), nullptr);
    EXPECT_EQ(loader.LoadBitmap(folder / "broken.png"), nullptr);
    EXPECT_EQ(loader.LoadIcon(folder / "broken.png"), nullptr);
    // A FIFO in a splash file's place is no image, and no reason to wait: the window would never show.
    const auto fifo = folder / "SplashImage.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The loads run on their own thread so a blocking open or read on the FIFO cannot hang the
    // test thread beyond the 10 second wait.
    auto fromFifo = std::async(std::launch::async, [&] {
        return loader.LoadBitmap(fifo) == nullptr && loader.LoadIcon(fifo) == nullptr;
    });
    if (fromFifo.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the splash loader waits on a FIFO";
        // Opening the FIFO for writing and closing it at once lets each of the two blocked loads,
        // bitmap then icon, pair with a writer and then see end of file.
        for (int i = 0; i < 2; ++i) {  // lets both reads go on
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            ::close(writer);
        }
    }
    // get() returns only once both loads have finished, which the loop above ensures even on
    // failure.
    EXPECT_TRUE(fromFifo.get());

    // LoadDefaultIcon takes no path; it must give a non-null icon with at least three sizes.
    auto packed = std::dynamic_pointer_cast<QtWindowIcon>(loader.LoadDefaultIcon());
    ASSERT_NE(packed, nullptr);
    EXPECT_FALSE(packed->Icon().isNull());
    EXPECT_GE(packed->Icon().availableSizes().size(), 3);
}

}  // namespace
}  // namespace Corvane::Fenwick::Desktop
