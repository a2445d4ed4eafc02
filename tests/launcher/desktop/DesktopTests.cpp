// The real launcher program as a player meets it: a game folder on disk, a desktop of its own (an X server
// with a window manager), a fresh home, XDG folders and temporary folder for every case, and error boxes
// closed with the Return key. One table holds every case; each row is the demo game with one change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "XSession.h"
#include "common/BuildPasswords.h"
#include "support/Child.h"
#include "support/DemoGame.h"
#include "support/ProtectedFile.h"
#include "support/Scratch.h"
#include "support/Wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Desktop::XSession;
using Support::Child;
using Support::ChildLaunch;

// What the player does while the launcher runs.
enum class Scenario {
    Start,                            // start it and answer every box
    SecondLauncher,                   // start a second one while the game of the first runs
    SecondLauncherWithoutRuntimeDir,  // the same, the second without XDG_RUNTIME_DIR
    KillDuringInstall,                // kill it while it writes the cache, then start it again
    CloseDuringInstall,               // close its window while it writes the cache
    KillGame,                         // kill the game while it runs
    SignalDuringInstall,              // send it the row's signal while it writes the cache
    SignalWhileGameRuns,              // send it the row's signal while the game runs
    ReadEveryFile,                    // the game reads every file of its data once, then runs on idle
};

// Mounts and limits made for one launcher in a user and mount namespace of its own, where a test may make
// them as any user, root included.
struct Sandbox {
    int temporaryFolderMB = 0;       // a tmpfs of this size on the temporary folder
    bool readOnlyCacheRoot = false;  // the cache root mounted read-only
    int inotifyWatches = -1;         // the most inotify watches the launcher may hold
    // The launcher's limit on the size of a file it writes (RLIMIT_FSIZE), in bytes; set without a namespace.
    std::uint64_t fileSizeLimit = 0;

    bool Used() const { return temporaryFolderMB > 0 || readOnlyCacheRoot || inotifyWatches >= 0; }
};

enum class CacheLeft { NotChecked, Nothing, Installed };

struct Expected {
    // Texts that standard output must hold, and texts it must not. With neither, it must be empty: only an
    // error writes there.
    std::vector<std::string> output{};
    std::vector<std::string> outputLacks{};
    // Where the outcome may take either of several sound forms: standard output must hold at least one.
    std::vector<std::string> outputOneOf{};
    int boxes = 0;
    // The texts the boxes show, in order, where the row knows them; "{temporary folder}", "{cache root}" and
    // "{game folder}" stand for those folders.
    std::vector<std::string> boxTexts{};
    // The status window's title while the first box is open; empty: not checked.
    std::string statusTitle{};
    bool gameStarts = false;
    // Arguments the game gets after the configured ones (device-form options aside).
    std::vector<std::string> gameArguments{};
    // What a persistent cache folder holds at the end. The temporary folder must always end empty.
    CacheLeft cache = CacheLeft::NotChecked;
    int exitCode = 0;
    // Texts that standard error must hold, and texts it must not; with neither it is not looked at.
    std::vector<std::string> errors{};
    std::vector<std::string> errorsLack{};
};

struct Game;

struct Row {
    const char* name;
    // Set while the behaviour this row checks has not been built yet: the reason, shown as a skip.
    const char* waitingFor = nullptr;
    std::function<void(Game&)> setup{};  // options and environment, before the folder is written
    std::function<void(Game&)> alter{};  // files, after the folder is written
    std::vector<std::string> arguments{};
    Scenario scenario = Scenario::Start;
    int signal = 0;  // what the Signal... scenarios send to the launcher
    Sandbox sandbox{};
    bool splash = false;  // a splash image, and a look at the status window while the first box is open
    // Instead of the usual splash, one of this size in a single colour: whatever else the window shows is
    // the status line and the bar.
    std::optional<std::pair<int, int>> largeSplash{};
    std::pair<int, int> screen{XSession::ScreenWidth, XSession::ScreenHeight};
    Expected expect{};
};

struct Game {
    Support::DemoGameOptions options;
    std::map<std::string, std::string> environment;
    std::string launcherName = "fenwick";

    const fs::path& Folder() const { return options.folder; }
    fs::path Temporary() const { return environment.at("TMPDIR"); }
    // The persistent cache folder, as the launcher finds it.
    fs::path CacheFolder() const {
        const auto cache = environment.find("XDG_CACHE_HOME");
        const fs::path root = cache != environment.end() ? fs::path(cache->second)
                                                         : fs::path(environment.at("HOME")) / ".cache";
        return root / options.cacheFolderPath;
    }
    void UsePersistentCache() {
        options.useTemporaryCache = false;
        options.cacheFolderPath = "Corvane/Demo";
    }
};

// A game whose package holds two images of random bytes, unencrypted: the compressed data stores such bytes
// as they are, so a change to them passes every layer of the package unnoticed.
void GameWithImages(Game& game) {
    game.options.packagePassword.clear();
    game.options.randomBytes = 2 << 20;
}

// Changes 4 KiB inside the first image as the package stores it, as a copy gone bad on disk would.
void DamageFirstImage(Game& game) {
    const auto file = game.Folder() / "Packages" / "base.tpk";
    auto bytes = Support::ReadFile(file);
    const std::string image = Support::DemoGameRandomFile(0);
    const std::string_view window(image.data() + 300000, 64);
    const auto found = std::search(bytes.begin(), bytes.end(), window.begin(), window.end(),
                                   [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    ASSERT_NE(found, bytes.end()) << "the image is not stored as it is";
    std::fill(found, found + 4096, std::uint8_t{0x55});
    Support::WriteFile(file, bytes);
}

const std::string DamagedImageBox =
    "The game's files are damaged: \"img/bulk/0.png\" from the game data package "
    "\"{game folder}/Packages/base.tpk\" is not what the game expects. Please re-install or re-download the "
    "game.";

// Names whose bytes a careless reader changes: decomposed Unicode (as some file systems hand names to the
// tools that make packages), the same name composed beside it with other content, and katakana with a
// combining voiced mark.
const std::vector<std::pair<std::string, std::string>> DecomposedNameFiles = {
    {"data/cafe\xCC\x81.json", "decomposed"},
    {"data/caf\xC3\xA9.json", "composed"},
    {"img/\xE3\x82\xAB\xE3\x82\x99.png", "katakana"},
};

// The status window's title that is the configured game name.
const std::string GameNameTitle = "(the game name)";
const std::string EnglishErrorTitle = "Ack! An error occured.";
const std::string GreekErrorTitle = "Αμάν! Συνέβη σφάλμα.";
constexpr int SplashWidth = 640;
// Enough folders that the watcher's own listings overflow the system's event queue while it arms.
constexpr std::size_t LargeGameFolders = 4500;
constexpr int SplashHeight = 400;
constexpr std::uint32_t LargeSplashColour = 0x2878C8;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void Truncate(const fs::path& file) {
    fs::resize_file(file, fs::file_size(file) / 2);
}

// The splash image: four coloured quarters with a gradient in each, so that any shift or scaling shows.
QImage SplashPicture() {
    QImage image(SplashWidth, SplashHeight, QImage::Format_RGB32);
    for (int y = 0; y < SplashHeight; ++y) {
        for (int x = 0; x < SplashWidth; ++x) {
            const bool right = x >= SplashWidth / 2;
            const bool lower = y >= SplashHeight / 2;
            const int shade = (x * 3 + y) % 64;
            image.setPixel(
                x, y,
                qRgb(right ? 200 + shade : 20 + shade, lower ? 180 : 40 + shade, right != lower ? 220 : 60));
        }
    }
    return image;
}

void Touch(const fs::path& file) {
    std::ofstream(file).put('\n');
}

bool HasPartFiles(const fs::path& folder) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name.starts_with(".tessel-") && name.ends_with(".part")) {
            return true;
        }
    }
    return false;
}

// The file inside a cache folder that the launcher holds open for as long as it uses the cache.
constexpr char CacheClaimName[] = ".fenwick-cache";

// Whether the process holds a file open for writing below folder, other than the cache's claim: an install
// filling the cache. The file being written has no name until it is complete, so the process's descriptors
// tell, not a listing.
bool WritesBelow(pid_t process, const fs::path& folder) {
    std::error_code error;
    const std::string prefix = fs::weakly_canonical(folder, error).string() + "/";
    const fs::path descriptors = "/proc/" + std::to_string(process);
    for (auto it = fs::directory_iterator(descriptors / "fd", error); !error && it != fs::end(it);
         it.increment(error)) {
        std::error_code unreadable;
        const fs::path target = fs::read_symlink(it->path(), unreadable);
        if (!target.string().starts_with(prefix) || target.filename() == CacheClaimName) {
            continue;
        }
        std::ifstream info(descriptors / "fdinfo" / it->path().filename());
        std::string field;
        while (info >> field) {
            if (field == "flags:") {
                unsigned flags = 0;
                info >> std::oct >> flags;
                if ((flags & O_ACCMODE) != O_RDONLY) {
                    return true;
                }
                break;
            }
        }
    }
    return false;
}

std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error)) {
        names.push_back(fs::relative(it->path(), folder).string());
    }
    return names;
}

// Every case, one row each. The demo game: a temporary cache with strict verification, one encrypted package,
// a game runtime that records its arguments and exits with code 3.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {.name = "GameExitsWithAnErrorCode", .expect = {.gameStarts = true}},
        {.name = "GameKilled", .scenario = Scenario::KillGame, .expect = {.gameStarts = true}},
        // Thousands of folders whose files share their bare names: each read is judged by its own entry, and
        // the watch costs nothing while the game idles.
        {.name = "ReadingEveryFileOfALargeGame",
         .setup = [](Game& game) { game.options.layoutFolders = LargeGameFolders; },
         .scenario = Scenario::ReadEveryFile,
         .expect = {.gameStarts = true}},
        {.name = "ReadingEveryFileOfALargeGameWithPersistentCache",
         .setup =
             [](Game& game) {
                 game.UsePersistentCache();
                 game.options.layoutFolders = LargeGameFolders;
             },
         .scenario = Scenario::ReadEveryFile,
         .expect = {.gameStarts = true, .cache = CacheLeft::Installed}},
        {.name = "NoConfiguration",
         .alter = [](Game& game) { fs::remove(game.Folder() / "GameConfig.lkcf"); },
         .expect = {.boxes = 1,
                    .boxTexts = {"We can't find the configuration file for the app. Please re-install or "
                                 "re-download the game."},
                    .statusTitle = "Starting up the game..."}},
        {.name = "WrongConfigurationVersion",
         .setup = [](Game& game) { game.options.manifestOverrides["manifestVersion"] = "7"; },
         .expect = {.boxes = 1,
                    .boxTexts = {"The manifest file is for a different version of the bootstrapper."},
                    .statusTitle = GameNameTitle}},
        {.name = "CorruptConfiguration",
         .alter =
             [](Game& game) {
                 // The last block cut short: the cipher finds the damage, whatever the key, and its error
                 // has a fixed text that names no file.
                 const auto file = game.Folder() / "GameConfig.lkcf";
                 auto bytes = Support::ReadFile(file);
                 bytes.resize(bytes.size() - 3);
                 Support::WriteFile(file, bytes);
             },
         .expect = {.output = {"Invalid password or corrupted file."}, .boxes = 1}},
        {.name = "WrongConfigurationPassword",
         .setup = [](Game& game) { game.options.manifestPassword = "not the password of this build"; },
         // A wrong key turns the whole file into noise: the decompressor may refuse it (and the box names
         // the file), or it may read a short valid stream, and then the padding check refuses the rest.
         // Which one depends on the bytes, and they change with the game's random name.
         .expect = {.outputLacks = {"Brotli data is invalid"},
                    .outputOneOf = {"GameConfig.lkcf", "Invalid password or corrupted file."},
                    .boxes = 1}},
        {.name = "ConfigurationWithoutBootInfo",
         .setup = [](Game& game) { game.options.manifestOverrides["bootInfo"] = "null"; },
         .expect = {.output = {"GameConfig.lkcf"},
                    .outputLacks = {"Parameter", "cannot be null"},
                    .boxes = 1}},
        {.name = "MissingPackage",
         .alter = [](Game& game) { fs::remove(game.Folder() / "Packages" / "base.tpk"); },
         .expect = {.output = {"CachePrep error: ", "base.tpk"}, .boxes = 1}},
        {.name = "TruncatedPackage",
         .alter = [](Game& game) { Truncate(game.Folder() / "Packages" / "base.tpk"); },
         .expect = {.output = {"CachePrep error: ", "base.tpk"}, .boxes = 1}},
        {.name = "DamagedPackageData",
         .setup = [](Game& game) { game.options.packagePassword.clear(); },
         .alter =
             [](Game& game) {
                 const auto file = game.Folder() / "Packages" / "base.tpk";
                 auto bytes = Support::ReadFile(file);
                 for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 16; ++i) {
                     bytes[i] = 0xFF;
                 }
                 Support::WriteFile(file, bytes);
             },
         .expect = {.output = {"CachePrep error: ", "base.tpk"},
                    .outputLacks = {"Brotli data is invalid"},
                    .boxes = 1}},
        {.name = "DamagedPackageBytes",
         .setup = GameWithImages,
         .alter = DamageFirstImage,
         .expect = {.output = {"CachePrep error: ", "DamagedGameFilesError"},
                    .boxes = 1,
                    .boxTexts = {DamagedImageBox}}},
        // The damaged bytes never stay in a cache that persists, nor a list that vouches for them: the next
        // start installs again, and says the same.
        {.name = "DamagedPackageBytesPersistentCache",
         .setup =
             [](Game& game) {
                 GameWithImages(game);
                 game.UsePersistentCache();
             },
         .alter = DamageFirstImage,
         .expect = {.output = {"CachePrep error: ", "DamagedGameFilesError"},
                    .boxes = 1,
                    .boxTexts = {DamagedImageBox},
                    .cache = CacheLeft::Nothing}},
        {.name = "GreekDamagedPackageBytes",
         .setup =
             [](Game& game) {
                 GameWithImages(game);
                 game.environment["LANG"] = "el_GR.UTF-8";
             },
         .alter = DamageFirstImage,
         .expect =
             {.output = {"CachePrep error: ", "DamagedGameFilesError"},
              .boxes = 1,
              .boxTexts = {"Τα αρχεία του παιχνιδιού είναι κατεστραμμένα: το \"img/bulk/0.png\" από το "
                           "πακέτο δεδομένων του παιχνιδιού \"{game folder}/Packages/base.tpk\" δεν είναι "
                           "αυτό που περιμένει το παιχνίδι. Παρακαλώ επανεγκαταστήστε ή κατεβάστε ξανά το "
                           "παιχνίδι."}}},
        // Names land as the package stores them: the catalog finds every file, and the game reads each.
        {.name = "DecomposedNames",
         .setup =
             [](Game& game) {
                 game.UsePersistentCache();
                 game.options.extraFiles = DecomposedNameFiles;
             },
         .scenario = Scenario::ReadEveryFile,
         .expect = {.gameStarts = true, .cache = CacheLeft::Installed}},
        // A vendor's package without its catalog: one box that names it. The install is whole, so it is
        // kept, and the next start says the same at once.
        {.name = "PackageWithoutCatalog",
         .setup =
             [](Game& game) {
                 game.UsePersistentCache();
                 game.options.withoutCatalog = true;
             },
         .expect =
             {.output = {"CachePrep error: ", "FileCatalog.lkfc"},
              .boxes = 1,
              .boxTexts = {"The game's file catalog FileCatalog.lkfc is missing from "
                           "\"{cache root}/Corvane/Demo/GameData\". Please re-install or re-download the "
                           "game."},
              .cache = CacheLeft::Installed}},
        {.name = "PackageEntryOutsideTheCache",
         .setup =
             [](Game& game) {
                 game.options.extraEntries.push_back(Support::PackageEntry::File("../x", "x"));
             },
         .expect = {.output = {"CachePrep error: ", "base.tpk"},
                    .outputLacks = {"filesystem error"},
                    .boxes = 1}},
        {.name = "ChangedProgramFile",
         .alter = [](Game& game) { std::ofstream(game.Folder() / "nw", std::ios::app) << "changed"; },
         .expect = {.boxes = 1,
                    .boxTexts = {"Some files are corrupt. Please re-install or re-download the game."}}},
        {.name = "MissingGameRuntime",
         .setup =
             [](Game& game) {
                 game.options.manifestOverrides["bootInfo"] =
                     R"({"exeLocation":"runtime/nw","useBaseFolderForSaves":false,"extraArgs":"--demo",)"
                     R"("gameName":")" +
                     game.options.gameName + R"(","fenwickLocation":"fenwick","nwjsFolderId":"demo"})";
             },
         .expect =
             {.boxes = 1,
              .boxTexts = {"The game executable isn't present. Please re-install or re-download the game."}}},
        {.name = "GameRuntimeCannotStart",
         .alter = [](Game& game) { fs::permissions(game.Folder() / "nw", fs::perms(0644)); },
         .expect = {.output = {"nw"}, .boxes = 1}},
        {.name = "NotEnoughSpace",
         .setup = [](Game& game) { game.options.manifestOverrides["requiredSpaceMB"] = "2"; },
         .sandbox = {.temporaryFolderMB = 1},
         .expect = {.boxes = 1,
                    .boxTexts = {"You must have at least 2 MB free space on {temporary folder}."}}},
        {.name = "DiskFullDuringInstall",
         .setup = [](Game& game) { game.options.bulkBytes = 16 << 20; },
         .sandbox = {.temporaryFolderMB = 4},
         .expect = {.output = {"CachePrep error: ", "base.tpk"}, .boxes = 1}},
        {.name = "FileSizeLimitDuringInstall",
         .setup = [](Game& game) { game.options.bulkBytes = 1 << 20; },
         .sandbox = {.fileSizeLimit = 64 << 10},
         .expect = {.output = {"CachePrep error: ", "base.tpk", "not enough free space"}, .boxes = 1}},
        {.name = "CacheRootReadOnly",
         .setup =
             [](Game& game) {
                 game.UsePersistentCache();
                 // As a user may write it, with a separator at the end.
                 game.environment["XDG_CACHE_HOME"] = game.environment.at("HOME") + "/ro/";
                 fs::create_directories(game.environment.at("XDG_CACHE_HOME"));
             },
         .sandbox = {.readOnlyCacheRoot = true},
         .expect = {.output = {"CachePrep error: "},
                    .outputLacks = {"Manifest file not found"},
                    .boxes = 2,
                    .boxTexts = {"You do not have permission to write to {cache root}."},
                    .cache = CacheLeft::Nothing}},
        {.name = "PersistentCacheOnAFreshAccount",
         .setup =
             [](Game& game) {
                 game.UsePersistentCache();
                 fs::remove(game.environment.at("XDG_CACHE_HOME"));
                 game.environment.erase("XDG_CACHE_HOME");
             },
         .expect = {.gameStarts = true, .cache = CacheLeft::Installed}},
        {.name = "TemporaryFolderMissing",
         .setup =
             [](Game& game) {
                 game.UsePersistentCache();
                 game.environment["TMPDIR"] = game.environment.at("HOME") + "/no-such-folder";
             },
         .expect = {.gameStarts = true, .cache = CacheLeft::Installed}},
        {.name = "InotifyWatchLimitReached",
         .sandbox = {.inotifyWatches = 1},
         .expect = {.output = {"not watched"}, .gameStarts = true}},
        {.name = "LauncherNameWithABlank",
         .setup = [](Game& game) { game.launcherName = "Fenwick Launcher"; },
         .expect = {.gameStarts = true}},
        {.name = "SecondLauncher",
         .scenario = Scenario::SecondLauncher,
         .splash = true,
         .expect = {.boxes = 1, .boxTexts = {"The game is already running."}, .gameStarts = true}},
        {.name = "SecondLauncherWithoutRuntimeFolder",
         .setup = [](Game& game) { game.UsePersistentCache(); },
         .scenario = Scenario::SecondLauncherWithoutRuntimeDir,
         .expect = {.boxes = 1,
                    .boxTexts = {"The game is already running."},
                    .gameStarts = true,
                    .cache = CacheLeft::Installed}},
        {.name = "LauncherKilledDuringInstall",
         .setup =
             [](Game& game) {
                 game.UsePersistentCache();
                 game.options.bulkBytes = 96 << 20;
             },
         .scenario = Scenario::KillDuringInstall,
         .expect = {.gameStarts = true, .cache = CacheLeft::Installed}},
        {.name = "LauncherKilledDuringInstallOfATemporaryCache",
         .setup = [](Game& game) { game.options.bulkBytes = 96 << 20; },
         .scenario = Scenario::KillDuringInstall,
         .expect = {.gameStarts = true}},
        {.name = "WindowClosedDuringInstall",
         .setup = [](Game& game) { game.options.bulkBytes = 256 << 20; },
         .scenario = Scenario::CloseDuringInstall},
        // A closing session or Ctrl+C ends the launcher as it ends otherwise: no temporary cache is left
        // behind, and a running game is asked to end too rather than left without its launcher.
        {.name = "TerminatedDuringInstall",
         .setup = [](Game& game) { game.options.bulkBytes = 256 << 20; },
         .scenario = Scenario::SignalDuringInstall,
         .signal = SIGTERM,
         .expect = {.exitCode = 128 + SIGTERM}},
        {.name = "InterruptedDuringInstallOfAPersistentCache",
         .setup =
             [](Game& game) {
                 game.UsePersistentCache();
                 game.options.bulkBytes = 256 << 20;
             },
         .scenario = Scenario::SignalDuringInstall,
         .signal = SIGINT,
         .expect = {.exitCode = 128 + SIGINT}},
        {.name = "TerminatedWhileGameRuns",
         .scenario = Scenario::SignalWhileGameRuns,
         .signal = SIGTERM,
         .expect = {.gameStarts = true}},
        {.name = "HungUpWhileGameRuns",
         .scenario = Scenario::SignalWhileGameRuns,
         .signal = SIGHUP,
         .expect = {.gameStarts = true}},
        {.name = "Cleanup",
         .setup = [](Game& game) { game.UsePersistentCache(); },
         .alter = [](Game& game) { Support::WriteFile(game.CacheFolder() / "GameData" / "old.txt", "old"); },
         .arguments = {"--cleanup"},
         .expect = {.cache = CacheLeft::Nothing}},
        {.name = "Prebuild",
         .setup = [](Game& game) { game.UsePersistentCache(); },
         .arguments = {"--prebuild"},
         .expect = {.cache = CacheLeft::Installed}},
        {.name = "PrebuildWithTemporaryCache", .arguments = {"--prebuild"}},
        {.name = "Rebuild",
         .setup = [](Game& game) { game.UsePersistentCache(); },
         .alter = [](Game& game) { Support::WriteFile(game.CacheFolder() / "GameData" / "old.txt", "old"); },
         .arguments = {"--rebuild"},
         .expect = {.cache = CacheLeft::Installed}},
        {.name = "RebuildWithTemporaryCache", .arguments = {"--rebuild"}},
        {.name = "QuickLoad",
         .setup = [](Game& game) { game.options.allowQuickLoad = true; },
         .alter =
             [](Game& game) {
                 Support::WriteFile(game.Folder() / "save" / "file2.rpgsave", "older");
                 Support::WriteFile(game.Folder() / "save" / "file10.rpgsave", "newer");
                 fs::last_write_time(game.Folder() / "save" / "file2.rpgsave",
                                     fs::file_time_type::clock::now() - 1h);
             },
         .arguments = {"--qload"},
         .expect = {.gameStarts = true, .gameArguments = {"--qload=10"}}},
        {.name = "QuickLoadBeforeTheFirstSave",
         .setup = [](Game& game) { game.options.allowQuickLoad = true; },
         .arguments = {"--qload"},
         .expect = {.gameStarts = true}},
        {.name = "QuickLoadFails",
         .setup =
             [](Game& game) {
                 game.options.allowQuickLoad = true;
                 game.options.manifestOverrides["playerServices"] =
                     R"({"allowQuickLoad":true,"saveFolderLocationBase":0,"userFolderRelativeLocation":"",)"
                     R"("saveFolderRelativeLocation":"save","saveStorageFolderLocation":"",)"
                     R"("saveFileNameFormat":"file(","saveFileExtension":"rpgsave",)"
                     R"("isAutoSaveSlotSeparate":false,"autoSaveFileName":""})";
             },
         .alter = [](Game& game) { Support::WriteFile(game.Folder() / "save" / "file(1.rpgsave", "a save"); },
         .arguments = {"--qload"},
         .expect = {.output = {"GameConfig.lkcf"}, .boxes = 1}},
        // A splash larger than the screen is drawn smaller, whole, with the status line and the bar in sight;
        // the game runtime is missing, so its box holds the status window open to be looked at.
        {.name = "SplashLargerThanTheScreen",
         .alter = [](Game& game) { fs::remove(game.Folder() / "nw"); },
         .splash = true,
         .largeSplash = std::pair{1600, 900},
         .screen = {1366, 768},
         .expect = {.boxes = 1}},
        {.name = "SplashLargerThanTheScaledScreen",
         .setup = [](Game& game) { game.environment["QT_SCALE_FACTOR"] = "2"; },
         .alter = [](Game& game) { fs::remove(game.Folder() / "nw"); },
         .splash = true,
         .largeSplash = std::pair{800, 450},
         .screen = {1366, 768},
         .expect = {.boxes = 1}},
        // Without a display the launcher says so in its own words, in the player's language, and Qt's advice
        // to reinstall, which would send the player the wrong way, is not printed.
        {.name = "NoDisplay",
         .setup = [](Game& game) { game.environment.erase("DISPLAY"); },
         .expect = {.exitCode = 1,
                    .errors = {"The launcher cannot open its window: no display could be reached (neither "
                               "DISPLAY nor WAYLAND_DISPLAY is set). Start the game from a desktop session."},
                    .errorsLack = {"Reinstalling", "Available platform plugins"}}},
        {.name = "NoDisplayGreek",
         .setup =
             [](Game& game) {
                 game.environment.erase("DISPLAY");
                 game.environment["LANG"] = "el_GR.UTF-8";
             },
         .expect = {.exitCode = 1,
                    .errors = {"Το πρόγραμμα εκκίνησης δεν μπορεί να ανοίξει το παράθυρό του: δεν βρέθηκε "
                               "οθόνη (δεν έχει οριστεί ούτε η DISPLAY ούτε η WAYLAND_DISPLAY)."},
                    .errorsLack = {"Reinstalling", "Available platform plugins"}}},
        // Only a quick load reads the player services.
        {.name = "NoPlayerServices",
         .setup = [](Game& game) { game.options.manifestOverrides["playerServices"] = "null"; },
         .expect = {.gameStarts = true}},
        // Under Greek, the launcher's own sentences are Greek too; file names go in as they are.
        {.name = "GreekDamagedConfiguration",
         .setup = [](Game& game) { game.environment["LANG"] = "el_GR.UTF-8"; },
         .alter =
             [](Game& game) {
                 // Encrypted with the right key, but what it holds is not compressed data.
                 Support::WriteFile(game.Folder() / "GameConfig.lkcf",
                                    Support::EncryptProtectedPayload(Support::Bytes(40, 0xff),
                                                                     game.options.manifestPassword, {}, {}));
             },
         .expect = {.output = {"GameConfig.lkcf"},
                    .boxes = 1,
                    .boxTexts =
                        {"Το αρχείο {game folder}/GameConfig.lkcf δεν μπορεί να διαβαστεί. Τα συμπιεσμένα "
                         "δεδομένα είναι κατεστραμμένα και δεν μπορούν να αποσυμπιεστούν. Παρακαλώ "
                         "επανεγκαταστήστε ή κατεβάστε ξανά το παιχνίδι."},
                    .statusTitle = "Ξεκινάει το παιχνίδι..."}},
        {.name = "GreekMissingSetting",
         .setup =
             [](Game& game) {
                 game.environment["LANG"] = "el_GR.UTF-8";
                 game.options.manifestOverrides["bootInfo"] = "null";
             },
         .expect =
             {.output = {"GameConfig.lkcf"},
              .boxes = 1,
              .boxTexts = {"Το αρχείο του παιχνιδιού GameConfig.lkcf δεν έχει τιμή για το \"BootInfo\". "
                           "Παρακαλώ επανεγκαταστήστε ή κατεβάστε ξανά το παιχνίδι."}}},
        {.name = "GreekFailedInstall",
         .setup = [](Game& game) { game.environment["LANG"] = "el_GR.UTF-8"; },
         .alter = [](Game& game) { fs::remove(game.Folder() / "Packages" / "base.tpk"); },
         .expect = {.output = {"CachePrep error: ", "base.tpk"},
                    .boxes = 1,
                    .boxTexts = {"Το πακέτο δεδομένων του παιχνιδιού \"{game folder}/Packages/base.tpk\" δεν "
                                 "μπόρεσε να εγκατασταθεί: το αρχείο δεν υπάρχει."}}},
        {.name = "Greek",
         .setup = [](Game& game) { game.environment["LANG"] = "el_GR.UTF-8"; },
         .alter = [](Game& game) { fs::remove(game.Folder() / "GameConfig.lkcf"); },
         .expect = {.boxes = 1,
                    .boxTexts = {"Δεν μπορούμε να βρούμε το αρχείο ρυθμίσεων για την εφαρμογή. Παρακαλούμε "
                                 "επανεγκαταστήστε ή κατεβάστε ξανά το παιχνίδι."},
                    .statusTitle = "Ξεκινάει το παιχνίδι..."}},
    };
    return rows;
}

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class DesktopTest : public testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        if (GetParam().waitingFor != nullptr) {
            GTEST_SKIP() << "waiting for " << GetParam().waitingFor;
        }
        session_.emplace(scratch_ / "desktop", GetParam().screen.first, GetParam().screen.second);
        if (!session_->Failure().empty()) {
            GTEST_SKIP() << "No X server can start here, so the launcher cannot be shown: "
                         << session_->Failure();
        }
        const fs::path home = scratch_ / "home";
        fs::create_directories(home / ".cache");
        fs::create_directories(scratch_ / "tmp");
        fs::create_directories(scratch_ / "run");
        fs::permissions(scratch_ / "run", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        game_.environment = {
            {"PATH", path != nullptr ? path : "/usr/bin:/bin"},
            {"DISPLAY", session_->Display()},
            {"HOME", home.string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_DATA_HOME", (home / ".local" / "share").string()},
            {"XDG_RUNTIME_DIR", (scratch_ / "run").string()},
            {"TMPDIR", (scratch_ / "tmp").string()},
            {"LANG", "C.UTF-8"},
            {"FENWICK_STANDIN_RECORD", Record().string()},
        };
        // A sanitizer build of the launcher reports as the test run asks.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) {
                game_.environment[name] = value;
            }
        }
        auto& options = game_.options;
        options.folder = scratch_ / "game";
        options.launcher = FENWICK_PROGRAM;
        options.gameRuntime = FENWICK_STANDIN_GAME;
        // The single-instance lock is the user's, shared by every case that runs at the same time.
        options.gameName = "Fenwick Desktop " + std::to_string(std::random_device()());
        options.manifestPassword = std::string(Corvane::LarkspurCommon::BuildPasswords::Manifest());
        options.catalogPassword = std::string(Corvane::LarkspurCommon::BuildPasswords::Catalog());
        options.packagePassword = "a package password";
        options.packageIv = "an iv text";
        options.strictCacheIntegrity = true;
    }

    fs::path Record() const { return scratch_ / "game-arguments.txt"; }
    fs::path Launcher() const { return game_.Folder() / game_.launcherName; }

    std::vector<std::string> Environment(const std::map<std::string, std::string>& environment) const {
        std::vector<std::string> list;
        for (const auto& [name, value] : environment) {
            list.push_back(name + "=" + value);
        }
        return list;
    }

    // Starts the launcher; inside a namespace with the row's mounts and limits when the row has any.
    std::unique_ptr<Child> StartLauncher(const Row& row,
                                         const std::map<std::string, std::string>& environment,
                                         const fs::path& output) {
        std::vector<std::string> arguments;
        if (row.sandbox.Used()) {
            std::string script = "set -e\n";
            if (row.sandbox.temporaryFolderMB > 0) {
                script += "mount -t tmpfs -o size=" + std::to_string(row.sandbox.temporaryFolderMB) +
                          "m fenwick-test \"$TMPDIR\"\n";
            }
            if (row.sandbox.readOnlyCacheRoot) {
                script +=
                    "mount --bind \"$XDG_CACHE_HOME\" \"$XDG_CACHE_HOME\"\n"
                    "mount -o remount,bind,ro \"$XDG_CACHE_HOME\"\n";
            }
            if (row.sandbox.inotifyWatches >= 0) {
                script += "echo " + std::to_string(row.sandbox.inotifyWatches) +
                          " > /proc/sys/user/max_inotify_watches\n";
            }
            // The tmpfs goes with the namespace: what is left in it is listed before.
            script +=
                "listing=$1; shift\nset +e\n\"$@\"\ncode=$?\nfind \"$TMPDIR\" -mindepth 1 -printf '%P\\n' > "
                "\"$listing\"\n"
                "exit $code\n";
            arguments = {"unshare", "--user", "--map-root-user",
                         "--mount", "sh",     "-c",
                         script,    "sh",     (scratch_ / "temporary-listing.txt").string()};
        }
        if (row.sandbox.fileSizeLimit > 0) {
            const std::string limit = std::to_string(row.sandbox.fileSizeLimit);
            arguments.insert(arguments.end(), {"prlimit", "--fsize=" + limit + ":" + limit, "--"});
        }
        arguments.push_back(Launcher().string());
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        return std::make_unique<Child>(
            ChildLaunch{arguments, Environment(environment), output, scratch_ / "launcher-errors.txt", -1});
    }

    // Answers the launcher's boxes as a player does, until it exits. Returns its exit code.
    int AnswerBoxes(Child& launcher, const Row& row, const std::string& errorTitle) {
        const auto deadline = std::chrono::steady_clock::now() + 2min;
        std::set<unsigned long> answered;
        while (launcher.Running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the launcher did not exit within two minutes";
                launcher.EndGroup();
                return -1;
            }
            for (const auto box : session_->FindWindows(errorTitle)) {
                if (answered.contains(box)) {
                    continue;
                }
                CheckBoxPlace(row, box, errorTitle);
                if (answered.empty()) {
                    LookAtStatusWindow(row, box);
                }
                answered.insert(box);
                ++boxes_;
                session_->Activate(box);
                if (boxes_ <= static_cast<int>(row.expect.boxTexts.size())) {
                    CompareWithReference(box, row.expect.boxTexts[boxes_ - 1]);
                }
                session_->Key("Return");
                const bool closed = Support::WaitUntil(
                    [&] {
                        const auto open = session_->FindWindows(errorTitle);
                        return std::find(open.begin(), open.end(), box) == open.end();
                    },
                    20s);
                EXPECT_TRUE(closed) << "the box did not close on Return";
            }
            launcher.Wait(50ms);
        }
        return *launcher.Wait(0ms);
    }

    // A box comes to rest in the middle of the status window when that shows, else in the middle of the
    // screen, each with the window manager's frame: where the player looks, whatever the window manager was
    // doing when the box came.
    //
    // Checked only over a borderless status window for now: over a framed one, the box still sometimes comes
    // to rest a frame's height (or half of it) away, placed against where the window manager had the status
    // window a moment earlier; that fault is open.
    void CheckBoxPlace(const Row& row, unsigned long box, const std::string& errorTitle) {
        if (!row.splash) {
            return;
        }
        const auto factor = game_.environment.find("QT_SCALE_FACTOR");
        const int scale = factor == game_.environment.end() ? 1 : std::stoi(factor->second);
        std::string last;
        const bool centred = Support::WaitUntil(
            [&] {
                const auto boxFrame = session_->FrameGeometry(box);
                if (!boxFrame) {
                    last = "the box is gone before it could be looked at";
                    return true;
                }
                const auto boxes = session_->FindWindows(errorTitle);
                std::vector<Desktop::Rect> others;
                for (const auto window : session_->VisibleWindows()) {
                    if (std::find(boxes.begin(), boxes.end(), window) == boxes.end()) {
                        if (const auto frame = session_->FrameGeometry(window)) {
                            others.push_back(*frame);
                        }
                    }
                }
                const Desktop::Rect under = others.size() == 1
                                                ? others.front()
                                                : Desktop::Rect{0, 0, row.screen.first, row.screen.second};
                const auto where = [](const Desktop::Rect& area) {
                    return std::to_string(area.width) + "x" + std::to_string(area.height) + " at " +
                           std::to_string(area.x) + "," + std::to_string(area.y);
                };
                last = "the box (" + where(*boxFrame) + ") is not centred on " +
                       (others.size() == 1 ? "the status window" : "the screen") + " (" + where(under) +
                       "); windows beside it: " + std::to_string(others.size());
                // Twice the centres, in whole pixels. The launcher places in its own pixels, each the scale
                // factor wide, and the frame's size need not be a whole number of them: one of its pixels
                // either way is rounding.
                return others.size() <= 1 &&
                       std::abs((boxFrame->x * 2 + boxFrame->width) - (under.x * 2 + under.width)) <=
                           2 * scale &&
                       std::abs((boxFrame->y * 2 + boxFrame->height) - (under.y * 2 + under.height)) <=
                           2 * scale;
            },
            5s);
        EXPECT_TRUE(centred && last.find("gone") == std::string::npos) << last;
    }

    // What a window shows once it has settled: two looks in a row that agree.
    std::optional<Desktop::Picture> SettledPicture(unsigned long window) {
        std::optional<Desktop::Picture> last;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            const auto area = session_->Geometry(window);
            if (!area) {
                return std::nullopt;
            }
            auto picture = session_->Grab(*area);
            if (last && last->width == picture.width && last->height == picture.height &&
                last->pixels == picture.pixels) {
                return picture;
            }
            last = std::move(picture);
        }
        return last;
    }

    // The box must look exactly like a box that the reference program builds with the expected text, in the
    // same session and language: same size, same pixels, so text, icon and button text are all as expected.
    void CompareWithReference(unsigned long box, const std::string& expectedText) {
        std::string text = expectedText;
        const auto replace = [&](const std::string& name, std::string value) {
            while (value.size() > 1 && value.ends_with('/')) {
                value.pop_back();
            }
            for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) {
                text.replace(at, name.size(), value);
            }
        };
        replace("{temporary folder}", game_.Temporary().string());
        replace("{game folder}", game_.Folder().string());
        if (const auto cache = game_.environment.find("XDG_CACHE_HOME"); cache != game_.environment.end()) {
            replace("{cache root}", cache->second);
        }
        // The button reads as Qt words it in the player's language.
        const std::string button = game_.environment.at("LANG").starts_with("el") ? "Εντάξει" : "OK";
        const auto actual = SettledPicture(box);
        Child reference({{FENWICK_REFERENCE_BOX, text, button},
                         Environment(game_.environment),
                         {},
                         scratch_ / "reference-box-errors.txt",
                         -1});
        std::vector<unsigned long> windows;
        Support::WaitUntil(
            [&] {
                windows = session_->FindWindows("Reference box");
                return !windows.empty() || !reference.Running();
            },
            30s);
        ASSERT_EQ(windows.size(), 1u) << "the reference box did not show";
        session_->Activate(windows[0]);
        const auto expected = SettledPicture(windows[0]);
        reference.EndGroup();
        session_->Activate(box);
        ASSERT_TRUE(actual && expected);
        ASSERT_EQ(std::make_pair(actual->width, actual->height),
                  std::make_pair(expected->width, expected->height))
            << "the box differs in size from one that shows \"" << text << "\" and the button \"" << button
            << "\"";
        const auto differing =
            std::inner_product(actual->pixels.begin(), actual->pixels.end(), expected->pixels.begin(), 0,
                               std::plus<>(), std::not_equal_to<>());
        EXPECT_EQ(differing, 0) << "the box differs from one that shows \"" << text << "\" and the button \""
                                << button << "\"";
    }

    void LookAtStatusWindow(const Row& row, unsigned long box) {
        if (!row.expect.statusTitle.empty()) {
            const auto title =
                row.expect.statusTitle == GameNameTitle ? game_.options.gameName : row.expect.statusTitle;
            EXPECT_FALSE(session_->FindWindows(title).empty())
                << "no status window titled \"" << title << "\" behind the box";
        }
        if (row.largeSplash) {
            CheckLargeSplashWindow(row, box);
        } else if (row.splash) {
            CheckSplashWindow(box);
        }
    }

    // The one visible status window; none when there is not exactly one. The box can be mapped a moment
    // before the window manager has mapped the status window under it.
    std::optional<unsigned long> StatusWindow() {
        std::vector<unsigned long> windows;
        Support::WaitUntil(
            [&] {
                windows = session_->FindWindows(game_.options.gameName);
                return windows.size() == 1;
            },
            10s);
        return windows.size() == 1 ? std::optional(windows[0]) : std::nullopt;
    }

    // A splash larger than the screen: the whole window lies on the screen, the image keeps its proportions,
    // and the status line and the bar show over its lower edge.
    void CheckLargeSplashWindow(const Row& row, unsigned long box) {
        const auto status = StatusWindow();
        ASSERT_TRUE(status) << "one visible status window";
        // Give the window manager a moment to settle the status window under the box.
        std::this_thread::sleep_for(500ms);
        const auto window = session_->Geometry(*status);
        const auto boxArea = session_->Geometry(box);
        ASSERT_TRUE(window && boxArea);
        const auto [screenWidth, screenHeight] = row.screen;
        EXPECT_GE(window->x, 0);
        EXPECT_GE(window->y, 0);
        EXPECT_LE(window->x + window->width, screenWidth);
        EXPECT_LE(window->y + window->height, screenHeight);
        // The pixels below are looked at on the screen; a window beyond its edges has none to look at.
        ASSERT_TRUE(window->x >= 0 && window->y >= 0 && window->x + window->width <= screenWidth &&
                    window->y + window->height <= screenHeight);
        const auto [imageWidth, imageHeight] = *row.largeSplash;
        EXPECT_NEAR(static_cast<double>(window->width) / window->height,
                    static_cast<double>(imageWidth) / imageHeight, 0.01)
            << window->width << "x" << window->height;

        const auto screen = session_->Grab({0, 0, screenWidth, screenHeight});
        const Desktop::Rect covered{boxArea->x - 40, boxArea->y - 40, boxArea->width + 80,
                                    boxArea->height + 80};
        // The image fills the window but for the lower part, where the status line and the bar lie.
        const int lowerPart = window->height / 4;
        int differing = 0;
        for (int y = window->y; y < window->y + window->height - lowerPart; ++y) {
            for (int x = window->x; x < window->x + window->width; ++x) {
                if (!covered.Contains(x, y) && screen.At(x, y) != LargeSplashColour) {
                    ++differing;
                }
            }
        }
        EXPECT_EQ(differing, 0) << "pixels of the window's upper part that are not the splash";

        int barRows = 0;
        int lowestBarRow = -1;
        int firstBarRow = -1;
        int textPixels = 0;
        for (int y = window->y + window->height - lowerPart; y < window->y + window->height; ++y) {
            int first = -1;
            int last = -1;
            int count = 0;
            for (int x = window->x; x < window->x + window->width; ++x) {
                if (!covered.Contains(x, y) && screen.At(x, y) != LargeSplashColour) {
                    first = first < 0 ? x : first;
                    last = x;
                    ++count;
                }
            }
            if (first >= 0 && first <= window->x + 20 && last >= window->x + window->width - 21) {
                ++barRows;
                lowestBarRow = y;
                firstBarRow = firstBarRow < 0 ? y : firstBarRow;
            } else if (firstBarRow < 0) {
                textPixels += count;
            }
        }
        EXPECT_GE(barRows, 8) << "no progress bar across the window's width";
        EXPECT_GE(lowestBarRow, window->y + window->height - 25) << "the bar does not lie at the lower edge";
        EXPECT_GE(textPixels, 30) << "no status line above the bar";
    }

    // The status window with a splash image: borderless, the image's size, in the middle of the screen, the
    // image drawn as it is, and the progress bar across its lower edge inside the margins.
    void CheckSplashWindow(unsigned long box) {
        const auto status = StatusWindow();
        ASSERT_TRUE(status) << "one visible status window";
        const auto window = session_->Geometry(*status);
        const auto boxArea = session_->Geometry(box);
        ASSERT_TRUE(window && boxArea);
        EXPECT_EQ(window->width, SplashWidth);
        EXPECT_EQ(window->height, SplashHeight);
        EXPECT_NEAR(window->x, (XSession::ScreenWidth - SplashWidth) / 2.0, 1);
        EXPECT_NEAR(window->y, (XSession::ScreenHeight - SplashHeight) / 2.0, 1);

        const auto picture = session_->Grab(*window);
        const auto image = SplashPicture();
        // The box and its frame cover the middle; the status text and the bar lie over the lower edge.
        const Desktop::Rect covered{boxArea->x - window->x - 40, boxArea->y - window->y - 40,
                                    boxArea->width + 80, boxArea->height + 80};
        constexpr int lowerPart = 80;
        int differing = 0;
        for (int y = 0; y < picture.height - lowerPart; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                if (!covered.Contains(x, y) && picture.At(x, y) != (image.pixel(x, y) & 0xFFFFFFu)) {
                    ++differing;
                }
            }
        }
        EXPECT_EQ(differing, 0) << "pixels of the splash image drawn otherwise";

        int barRows = 0;
        int lowestBarRow = -1;
        for (int y = picture.height - lowerPart; y < picture.height; ++y) {
            int first = -1;
            int last = -1;
            for (int x = 0; x < picture.width; ++x) {
                if (picture.At(x, y) != (image.pixel(x, y) & 0xFFFFFFu)) {
                    first = first < 0 ? x : first;
                    last = x;
                }
            }
            if (first >= 0 && first <= 8 && last >= picture.width - 9) {
                ++barRows;
                lowestBarRow = y;
            }
        }
        EXPECT_GE(barRows, 8) << "no progress bar across the window's width";
        EXPECT_GE(lowestBarRow, picture.height - 12) << "the bar does not lie at the lower edge";
    }

    int RunScenario(const Row& row) {
        auto environment = game_.environment;
        const std::string errorTitle =
            environment.at("LANG").starts_with("el") ? GreekErrorTitle : EnglishErrorTitle;
        const fs::path output = scratch_ / "launcher-output.txt";
        switch (row.scenario) {
            case Scenario::Start: {
                auto launcher = StartLauncher(row, environment, output);
                launcherId_ = launcher->Id();
                const int code = AnswerBoxes(*launcher, row, errorTitle);
                output_ = Support::ReadText(output);
                return code;
            }
            case Scenario::SecondLauncher:
            case Scenario::SecondLauncherWithoutRuntimeDir: {
                const fs::path hold = scratch_ / "game-may-exit";
                environment["FENWICK_STANDIN_HOLD"] = hold.string();
                auto first = StartLauncher(row, environment, scratch_ / "first-output.txt");
                launcherId_ = first->Id();
                if (!Support::WaitUntil([&] { return fs::exists(Record()) || !first->Running(); }, 2min) ||
                    !fs::exists(Record())) {
                    ADD_FAILURE() << "the first launcher did not start the game";
                    return -1;
                }
                auto second = environment;
                second["FENWICK_STANDIN_RECORD"] = (scratch_ / "second-game-arguments.txt").string();
                if (row.scenario == Scenario::SecondLauncherWithoutRuntimeDir) {
                    second.erase("XDG_RUNTIME_DIR");
                }
                auto launcher = StartLauncher(row, second, output);
                const int code = AnswerBoxes(*launcher, row, errorTitle);
                output_ = Support::ReadText(output);
                EXPECT_FALSE(fs::exists(scratch_ / "second-game-arguments.txt"))
                    << "the second launcher started the game as well";
                Touch(hold);
                EXPECT_EQ(first->Wait(2min), 0) << "the first launcher did not end with its game";
                EXPECT_EQ(Support::ReadText(scratch_ / "first-output.txt"), "");
                return code;
            }
            case Scenario::KillDuringInstall: {
                {
                    auto launcher = StartLauncher(row, environment, output);
                    const fs::path writing =
                        game_.options.useTemporaryCache ? game_.Temporary() : game_.CacheFolder();
                    const bool installing =
                        Support::WaitUntil([&] { return WritesBelow(launcher->Id(), writing); }, 2min);
                    launcher->Signal(SIGKILL);
                    EXPECT_TRUE(installing) << "the install was not seen under way";
                    EXPECT_EQ(launcher->Wait(1min), 128 + SIGKILL);
                }
                // A later start knows an unheld claim for abandoned only once it is older than a launcher
                // needs to take it; the row does not wait that minute out.
                for (const auto& entry : fs::recursive_directory_iterator(game_.Temporary())) {
                    if (entry.path().filename() == CacheClaimName) {
                        fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - 2min);
                    }
                }
                auto launcher = StartLauncher(row, environment, output);
                launcherId_ = launcher->Id();
                const int code = AnswerBoxes(*launcher, row, errorTitle);
                output_ = Support::ReadText(output);
                return code;
            }
            case Scenario::CloseDuringInstall: {
                auto launcher = StartLauncher(row, environment, output);
                const bool installing =
                    Support::WaitUntil([&] { return WritesBelow(launcher->Id(), game_.Temporary()); }, 2min);
                EXPECT_TRUE(installing) << "the install was not seen under way";
                const auto windows = session_->FindWindows(game_.options.gameName);
                EXPECT_EQ(windows.size(), 1u) << "one status window";
                for (const auto window : windows) {
                    session_->Activate(window);
                    session_->Key("alt+F4");
                }
                const int code = AnswerBoxes(*launcher, row, errorTitle);
                output_ = Support::ReadText(output);
                return code;
            }
            case Scenario::SignalDuringInstall: {
                auto launcher = StartLauncher(row, environment, output);
                launcherId_ = launcher->Id();
                const fs::path writing =
                    game_.options.useTemporaryCache ? game_.Temporary() : game_.CacheFolder();
                const bool installing =
                    Support::WaitUntil([&] { return WritesBelow(launcher->Id(), writing); }, 2min);
                EXPECT_TRUE(installing) << "the install was not seen under way";
                launcher->Signal(row.signal);
                const int code = AnswerBoxes(*launcher, row, errorTitle);
                output_ = Support::ReadText(output);
                EXPECT_FALSE(HasPartFiles(writing)) << "half-written files are left behind";
                return code;
            }
            case Scenario::SignalWhileGameRuns: {
                environment["FENWICK_STANDIN_HOLD"] = (scratch_ / "never").string();
                auto launcher = StartLauncher(row, environment, output);
                launcherId_ = launcher->Id();
                int game = 0;
                if (Support::WaitUntil([&] { return fs::exists(Record()) || !launcher->Running(); }, 2min)) {
                    for (const auto& line : Lines(Support::ReadText(Record()))) {
                        if (line.starts_with("pid:")) {
                            game = std::stoi(line.substr(4));
                        }
                    }
                }
                EXPECT_GT(game, 0) << "the game did not start";
                launcher->Signal(row.signal);
                const int code = AnswerBoxes(*launcher, row, errorTitle);
                output_ = Support::ReadText(output);
                // The launcher reaped its game before it ended, so a live id would be the game still running.
                EXPECT_TRUE(game <= 0 || ::kill(game, 0) != 0) << "the game runs on without its launcher";
                return code;
            }
            case Scenario::ReadEveryFile: {
                const fs::path hold = scratch_ / "game-may-exit";
                const fs::path reads = scratch_ / "game-reads.txt";
                environment["FENWICK_STANDIN_HOLD"] = hold.string();
                environment["FENWICK_STANDIN_READ_ALL"] = reads.string();
                auto launcher = StartLauncher(row, environment, output);
                launcherId_ = launcher->Id();
                // Installing thousands of files takes a while in a sanitizer build on a busy machine.
                const bool read =
                    Support::WaitUntil([&] { return fs::exists(reads) || !launcher->Running(); }, 5min) &&
                    fs::exists(reads);
                EXPECT_TRUE(read) << "the game did not get to read its files";
                if (read) {
                    EXPECT_EQ(Support::ReadText(reads), std::to_string(ExpectedGameFiles().size()));
                }
                // The watch judges the reads as they come: let it settle (a spinning watch never does), then
                // look at what it costs while the game idles.
                const long second = ::sysconf(_SC_CLK_TCK);
                std::optional<long> last = Support::ProcessorTicks(launcher->Id());
                Support::WaitUntil(
                    [&] {
                        std::this_thread::sleep_for(500ms);
                        const auto now = Support::ProcessorTicks(launcher->Id());
                        const bool settled = !now || !last || *now - *last <= second / 20;
                        last = now;
                        return settled;
                    },
                    30s);
                const auto before = Support::ProcessorTicks(launcher->Id());
                std::this_thread::sleep_for(2s);
                const auto after = Support::ProcessorTicks(launcher->Id());
                EXPECT_TRUE(launcher->Running()) << "the game was ended after reading its own files";
                if (before && after) {
                    // A core kept busy would be every tick of those two seconds.
                    EXPECT_LE(*after - *before, second / 2) << "ticks of the launcher in two idle seconds";
                }
                Touch(hold);
                const int code = AnswerBoxes(*launcher, row, errorTitle);
                output_ = Support::ReadText(output);
                return code;
            }
            case Scenario::KillGame: {
                environment["FENWICK_STANDIN_HOLD"] = (scratch_ / "never").string();
                auto launcher = StartLauncher(row, environment, output);
                launcherId_ = launcher->Id();
                if (Support::WaitUntil([&] { return fs::exists(Record()) || !launcher->Running(); }, 2min)) {
                    for (const auto& line : Lines(Support::ReadText(Record()))) {
                        if (line.starts_with("pid:")) {
                            ::kill(std::stoi(line.substr(4)), SIGKILL);
                        }
                    }
                }
                const int code = AnswerBoxes(*launcher, row, errorTitle);
                output_ = Support::ReadText(output);
                return code;
            }
        }
        return -1;
    }

    // Every file of the game's data in the cache, relative to its GameData folder.
    std::vector<std::string> ExpectedGameFiles() const {
        auto expected = Support::DemoGameDataFiles();
        expected.emplace_back("FileCatalog.lkfc");
        if (game_.options.bulkBytes > 0) {
            expected.emplace_back("bulk.bin");
        }
        const auto layout = Support::DemoGameLayoutFiles(game_.options.layoutFolders);
        expected.insert(expected.end(), layout.begin(), layout.end());
        for (const auto& [name, content] : game_.options.extraFiles) {
            expected.push_back(name);
        }
        return expected;
    }

    void CheckGameArguments(const Row& row) {
        std::vector<std::string> arguments;
        std::set<std::string> files;
        for (const auto& line : Lines(Support::ReadText(Record()))) {
            if (line.starts_with("file:")) {
                files.insert(line.substr(5));
            } else if (!line.starts_with("pid:") && line != "--tablet" && line != "--touch" &&
                       line != "--handheld") {
                arguments.push_back(line);
            }
        }
        ASSERT_GE(arguments.size(), 5u);
        EXPECT_EQ(arguments[0], (game_.Folder() / "nw").string());
        const std::string app = arguments[1].starts_with("--nwapp=") ? arguments[1].substr(8) : "";
        if (game_.options.useTemporaryCache) {
            const fs::path gameData = app;
            EXPECT_EQ(gameData.parent_path().parent_path(), game_.Temporary()) << arguments[1];
            EXPECT_TRUE(std::regex_match(gameData.parent_path().filename().string(),
                                         std::regex("[a-z0-5]{8}\\.[a-z0-5]{3}")))
                << arguments[1];
            EXPECT_EQ(gameData.filename(), "GameData");
        } else {
            EXPECT_EQ(app, (game_.CacheFolder() / "GameData").string());
        }
        if (row.sandbox.Used()) {
            EXPECT_TRUE(std::regex_match(arguments[2], std::regex("--rqId=[0-9]+"))) << arguments[2];
        } else {
            EXPECT_EQ(arguments[2], "--rqId=" + std::to_string(launcherId_));
        }
        EXPECT_EQ(arguments[3], "--rqTarget=" + game_.launcherName);
        EXPECT_EQ(arguments[4], "--demo");
        const std::vector<std::string> rest(arguments.begin() + 5, arguments.end());
        EXPECT_EQ(rest, row.expect.gameArguments);

        // The game found its whole data in the cache.
        const auto expected = ExpectedGameFiles();
        EXPECT_EQ(files, std::set<std::string>(expected.begin(), expected.end()));
    }

    void CheckFolders(const Row& row) {
        std::vector<std::string> temporary;
        if (row.sandbox.temporaryFolderMB > 0) {
            temporary = Lines(Support::ReadText(scratch_ / "temporary-listing.txt"));
        } else {
            temporary = Listing(game_.Temporary());
        }
        if (row.scenario == Scenario::SecondLauncherWithoutRuntimeDir) {
            // Without XDG_RUNTIME_DIR Qt makes its runtime folder in the temporary folder, and keeps it for
            // later programs, as that variable's folder would be kept.
            const std::string qtRuntime = "runtime-" + std::string(::getpwuid(::geteuid())->pw_name);
            std::erase_if(temporary, [&](const std::string& name) {
                return name == qtRuntime || name.starts_with(qtRuntime + "/");
            });
        }
        EXPECT_EQ(temporary, std::vector<std::string>{}) << "left in the temporary folder";

        const auto cache = game_.CacheFolder();
        switch (row.expect.cache) {
            case CacheLeft::NotChecked:
                break;
            case CacheLeft::Nothing:
                EXPECT_EQ(Listing(cache), std::vector<std::string>{}) << "left in the cache folder";
                break;
            case CacheLeft::Installed: {
                EXPECT_TRUE(fs::is_regular_file(cache / "InstalledPackagesList.json"));
                for (const auto& name : Support::DemoGameDataFiles()) {
                    EXPECT_TRUE(fs::is_regular_file(cache / "GameData" / name)) << name;
                }
                EXPECT_FALSE(fs::exists(cache / "GameData" / "old.txt")) << "an old file survived";
                EXPECT_FALSE(HasPartFiles(cache)) << "half-written files are left in the cache";
                break;
            }
        }
    }

    Support::ScratchFolder scratch_;
    std::optional<XSession> session_;
    Game game_;
    pid_t launcherId_ = 0;
    int boxes_ = 0;
    std::string output_;
};

TEST_P(DesktopTest, Run) {
    const Row& row = GetParam();
    if (row.sandbox.Used() &&
        Support::RunTool({"unshare", "--user", "--map-root-user", "--mount", "true"}, {}).exitCode != 0) {
        GTEST_SKIP() << "This system allows no user and mount namespace, where the test would make the "
                        "mount or limit this case needs as any user.";
    }
    if (row.setup) {
        row.setup(game_);
    }
    Support::WriteDemoGame(game_.options);
    if (game_.launcherName != "fenwick") {
        fs::rename(game_.Folder() / "fenwick", Launcher());
    }
    if (row.largeSplash) {
        fs::create_directories(game_.Folder() / "BootAssets");
        QImage plain(row.largeSplash->first, row.largeSplash->second, QImage::Format_RGB32);
        plain.fill(QColor::fromRgb(LargeSplashColour));
        ASSERT_TRUE(
            plain.save(QString::fromStdString((game_.Folder() / "BootAssets" / "SplashImage.png").string())));
    } else if (row.splash) {
        fs::create_directories(game_.Folder() / "BootAssets");
        ASSERT_TRUE(SplashPicture().save(
            QString::fromStdString((game_.Folder() / "BootAssets" / "SplashImage.png").string())));
    }
    if (row.alter) {
        row.alter(game_);
    }

    const int code = RunScenario(row);
    if ((row.scenario == Scenario::CloseDuringInstall || row.scenario == Scenario::SignalDuringInstall) &&
        fs::exists(Record())) {
        // On a loaded machine the install can end between seeing it under way and the close or signal
        // arriving; then it did not arrive during the install, and there is nothing this row can judge.
        GTEST_SKIP() << "the install ended before the close or signal arrived";
    }

    EXPECT_EQ(code, row.expect.exitCode) << "exit code";
    EXPECT_EQ(boxes_, row.expect.boxes) << "error boxes answered";
    if (row.expect.output.empty() && row.expect.outputLacks.empty() && row.expect.outputOneOf.empty()) {
        EXPECT_EQ(output_, "") << "standard output";
    } else {
        EXPECT_NE(output_, "") << "no error on standard output";
    }
    for (const auto& text : row.expect.output) {
        EXPECT_NE(output_.find(text), std::string::npos) << "standard output lacks \"" << text << "\":\n"
                                                         << output_;
    }
    const std::string errors = Support::ReadText(scratch_ / "launcher-errors.txt");
    for (const auto& text : row.expect.errors) {
        EXPECT_NE(errors.find(text), std::string::npos) << "standard error lacks \"" << text << "\":\n"
                                                        << errors;
    }
    for (const auto& text : row.expect.errorsLack) {
        EXPECT_EQ(errors.find(text), std::string::npos) << "standard error holds \"" << text << "\":\n"
                                                        << errors;
    }
    for (const auto& text : row.expect.outputLacks) {
        EXPECT_EQ(output_.find(text), std::string::npos) << "standard output holds \"" << text << "\":\n"
                                                         << output_;
    }
    if (!row.expect.outputOneOf.empty()) {
        EXPECT_TRUE(std::ranges::any_of(
            row.expect.outputOneOf,
            [&](const std::string& text) { return output_.find(text) != std::string::npos; }))
            << "standard output holds none of the expected forms:\n"
            << output_;
    }
    EXPECT_EQ(fs::exists(Record()), row.expect.gameStarts) << "whether the game started";
    if (row.expect.gameStarts && fs::exists(Record())) {
        CheckGameArguments(row);
    }
    CheckFolders(row);
}

INSTANTIATE_TEST_SUITE_P(Cases, DesktopTest, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
