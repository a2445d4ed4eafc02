/*
 * Generates a complete demo game folder for launcher tests. It copies the launcher and runtime in
 * and gathers the data files: fixed demo files, optional zero and random bulk, extra files and a
 * generated layout. It lists each with its BLAKE3 hash in a password-protected catalog and writes
 * them, with the catalog, into one Brotli-compressed tar package that may also be encrypted. It
 * then builds the JSON configuration from ordered settings, applies whole-value overrides and
 * writes it protected too. DemoGameRandomFile regenerates any random file from the same seed, so
 * tests can compare installed bytes without keeping them.
 */
#include "support/DemoGame.h"

#include <algorithm>
#include <random>

#include "support/Encoding.h"
#include "support/PackageWriter.h"
#include "support/ProtectedFile.h"
#include "support/Scratch.h"

namespace Support {

namespace fs = std::filesystem;

namespace {

// The random files of DemoGameOptions::randomBytes: 1 MiB each, drawn from one sequence.
constexpr std::uintmax_t RandomFileSize = 1 << 20;
// Shared by WriteDemoGame and DemoGameRandomFile, which must yield the same bytes for the same
// file index.
constexpr std::uint64_t RandomSeed = 12;

// A game data file: its path relative to the game data and its bytes.
struct DataFile {
    std::string name;
    std::string content;
};

// Built once on first call and shared; WriteDemoGame copies it before appending to it.
const std::vector<DataFile>& DataFiles() {
    static const std::vector<DataFile> files = {
        {"package.json", "{\"name\":\"demo\",\"main\":\"index.html\"}"},
        {"index.html", "<!doctype html><title>Demo</title><p>Hello from the cache.</p>"},
        {"img/logo.txt", "a logo stands here"},
        {"data/map001.json", "{\"width\":17,\"height\":13}"},
    };
    return files;
}

// Quotes text as a JSON string, escaping only quotes and backslashes: a"b becomes "a\"b".
std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// The BLAKE3 hex of a file's bytes as read from disk.
std::string FileHex(const fs::path& file) {
    const auto bytes = ReadFile(file);
    return Blake3Hex(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

}  // namespace

std::vector<std::string> DemoGameDataFiles() {
    std::vector<std::string> names;
    for (const auto& file : DataFiles()) {
        names.push_back(file.name);
    }
    return names;
}

// Gives two names per folder and cycles through the eight kinds; the p number counts the full
// cycles before. For 10 folders, i = 0 gives img/faces/p0/data.png and img/faces/p0/a.png, i = 1
// gives img/characters/p0/Hero.png, and i = 9 gives img/characters/p1/Hero.png.
std::vector<std::string> DemoGameLayoutFiles(std::size_t folders) {
    struct Kind {
        const char* folder;
        const char* extension;
    };
    static constexpr Kind Kinds[] = {
        {"img/faces", ".png"}, {"img/characters", ".png"}, {"img/battlers", ".png"}, {"img/pictures", ".png"},
        {"audio/se", ".ogg"},  {"audio/bgm", ".ogg"},      {"data", ".json"},        {"js/plugins", ".js"}};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < folders; ++i) {
        const Kind& kind = Kinds[i % std::size(Kinds)];
        const std::string folder =
            std::string(kind.folder) + "/p" + std::to_string(i / std::size(Kinds)) + "/";
        names.push_back(folder + (i % 2 == 0 ? "data" : "Hero") + kind.extension);
        names.push_back(folder + "a" + kind.extension);
    }
    return names;
}

// Each byte takes one 64-bit draw and keeps its low 8 bits, as in WriteDemoGame, so file index
// starts after index × 1 MiB draws; discarding them reproduces the file without generating the
// earlier ones. The result is always a full 1 MiB.
std::string DemoGameRandomFile(std::size_t index) {
    std::mt19937_64 random(RandomSeed);
    random.discard(index * RandomFileSize);
    std::string content(RandomFileSize, '\0');
    for (auto& c : content) {
        c = static_cast<char>(random());
    }
    return content;
}

void WriteDemoGame(const DemoGameOptions& options) {
    fs::create_directories(options.folder);
    // The copied runtime is hashed later for binFileList, so it must be in place before the
    // manifest is built.
    fs::copy_file(options.launcher, options.folder / "fenwick", fs::copy_options::overwrite_existing);
    fs::copy_file(options.gameRuntime, options.folder / "nw", fs::copy_options::overwrite_existing);

    std::vector<DataFile> files = DataFiles();
    if (options.bulkBytes > 0) {
        files.push_back({"bulk.bin", std::string(options.bulkBytes, '\0')});
    }
    // Incompressible data in files of 1 MiB, as a game's images and sounds are.
    std::mt19937_64 random(RandomSeed);
    // The last file takes only the bytes left: 2.5 MiB gives 0.png and 1.png of 1 MiB each and
    // 2.png of 0.5 MiB.
    for (std::uintmax_t done = 0, index = 0; done < options.randomBytes; done += RandomFileSize, ++index) {
        std::string content(static_cast<std::size_t>(std::min(RandomFileSize, options.randomBytes - done)),
                            '\0');
        for (auto& c : content) {
            c = static_cast<char>(random());
        }
        files.push_back({"img/bulk/" + std::to_string(index) + ".png", std::move(content)});
    }
    for (const auto& [name, content] : options.extraFiles) {
        files.push_back({name, content});
    }
    for (auto& name : DemoGameLayoutFiles(options.layoutFolders)) {
        files.push_back({name, "the content of " + name});
    }
    std::string catalog = "{\"catalog\":[";
    std::vector<PackageEntry> entries;
    // One pass turns each file into a package entry and also lists it in the catalog, in package
    // order, with the BLAKE3 of its content.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& file = files[i];
        if (i > 0) {
            catalog += ',';
        }
        catalog.append("{\"fileName\":").append(JsonText(file.name));
        catalog.append(",\"fileHash\":").append(JsonText(Blake3Hex(file.content))).append("}");
        entries.push_back(PackageEntry::File(file.name, file.content));
    }
    catalog += "]}";
    // The entries hold their own copies of the contents, so the list is dropped to free memory
    // before the package is compressed.
    files.clear();
    // The salt and IV are fixed so the same options give the same catalog bytes.
    const auto catalogFile = MakeProtectedFile(catalog, options.catalogPassword, Salt{1, 2, 3}, Iv{4, 5, 6});
    const auto catalogEntry = PackageEntry::File("FileCatalog.lkfc", catalogFile);
    if (!options.withoutCatalog) {
        // The catalog goes first or last among the data entries; extra entries always follow and
        // stay outside the catalog.
        entries.insert(options.catalogFirst ? entries.begin() : entries.end(), catalogEntry);
    }
    entries.insert(entries.end(), options.extraEntries.begin(), options.extraEntries.end());
    // A bulky package is mostly zeros or random bytes: a quick compression serves it as well as a thorough
    // one.
    WritePackage(options.folder / "Packages" / "base.tpk", entries, options.packagePassword,
                 options.packageIv, TarForm::Pax,
                 options.bulkBytes > 0 || options.randomBytes > 0 || options.layoutFolders > 0 ? 1 : 9);
    // Frees the package contents before the configuration is built.
    entries.clear();

    const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    // The top-level settings in their order; each may be replaced as a whole by the options.
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"manifestVersion", "8"},
        {"gameVersion", "\"1.0.0\""},
        {"friendlyGameVersion", "\"1.0\""},
        {"requiredSpaceMB", "1"},
        {"bootInfo", "{\"exeLocation\":\"nw\",\"useBaseFolderForSaves\":false,\"extraArgs\":" +
                         JsonText(options.extraArgs) + ",\"gameName\":" + JsonText(options.gameName) +
                         ",\"fenwickLocation\":\"fenwick\",\"nwjsFolderId\":\"fenwick-demo\"}"},
        {"config", "{\"tesselPassword\":" + JsonText(options.packagePassword) +
                       ",\"packageIv\":" + JsonText(options.packageIv) +
                       ",\"useTemporaryCache\":" + flag(options.useTemporaryCache) +
                       ",\"cacheFolderPath\":" + JsonText(options.cacheFolderPath) +
                       ",\"strictCacheIntegrity\":" + flag(options.strictCacheIntegrity) + "}"},
        {"packageList",
         "{\"baseContent\":[{\"packageId\":\"base\",\"packageLocation\":\"Packages/base.tpk\","
         "\"packageVersion\":1}],\"extraContent\":[],\"isDLEEncrypted\":false}"},
        {"binFileList",
         "[{\"fileName\":\"nw\",\"fileHash\":" + JsonText(FileHex(options.folder / "nw")) + "}]"},
        {"playerServices", "{\"allowQuickLoad\":" + flag(options.allowQuickLoad) +
                               ",\"saveFolderLocationBase\":0,\"userFolderRelativeLocation\":\"\","
                               "\"saveFolderRelativeLocation\":\"save\",\"saveStorageFolderLocation\":\"\","
                               "\"saveFileNameFormat\":\"file\",\"saveFileExtension\":\"rpgsave\","
                               "\"isAutoSaveSlotSeparate\":false,\"autoSaveFileName\":\"\"}"},
    };
    std::string manifest = "{";
    for (const auto& [key, value] : settings) {
        // Only keys among the settings are looked up, so an override for any other key never
        // appears; a matching one is inserted as raw JSON.
        const auto override = options.manifestOverrides.find(key);
        // More than the opening brace means a setting is already written, so a comma must come
        // first.
        if (manifest.size() > 1) {
            manifest += ',';
        }
        manifest +=
            JsonText(key) + ":" + (override != options.manifestOverrides.end() ? override->second : value);
    }
    manifest += "}";
    // A fixed salt and IV make the same options give the same file, so a damaged copy fails the same way
    // every time.
    WriteFile(options.folder / "GameConfig.lkcf",
              MakeProtectedFile(manifest, options.manifestPassword, Salt{7, 8, 9}, Iv{10, 11, 12}));
}

}  // namespace Support
