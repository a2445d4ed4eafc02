// Writes game-data packages (tar, then Brotli, then AES-256-CBC when a password is given) for tests,
// benchmarks and the demo. Written from the format, apart from the readers under test: the tar comes from
// libarchive's writer or from hand-made header blocks, and the key derivation is done here on its own.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/Encoding.h"

namespace Support {

enum class TarForm { Ustar, Pax, Gnu, V7 };

struct PackageEntry {
    enum class Kind { File, Folder, SymbolicLink, HardLink };

    Kind kind = Kind::File;
    std::string name;
    Bytes data;                        // file content, unless sourceFile is set
    std::filesystem::path sourceFile;  // file content read from disk while writing
    std::string linkTarget;            // link text of symbolic and hard links
    std::int64_t mtime = 1600000000;
    int mode = 0;  // permission bits stored in the archive; 0 for the usual ones

    static PackageEntry File(std::string name, std::string_view text, std::int64_t mtime = 1600000000);
    static PackageEntry File(std::string name, Bytes data, std::int64_t mtime = 1600000000);
    static PackageEntry FromDisk(std::string name, std::filesystem::path source,
                                 std::int64_t mtime = 1600000000);
    static PackageEntry Folder(std::string name, std::int64_t mtime = 1600000000);
    static PackageEntry Symlink(std::string name, std::string target);
    static PackageEntry Hardlink(std::string name, std::string target);
};

// A tar archive of the entries in the given form.
Bytes MakeTar(const std::vector<PackageEntry>& entries, TarForm form = TarForm::Pax);

// Hand-made tar pieces, for kinds and shapes no tar writer produces: one ustar header block with a valid
// checksum, the data padded to whole blocks, and the end-of-archive blocks.
Bytes TarHeader(std::string_view name, char typeflag, std::uint64_t size, std::int64_t mtime = 1600000000,
                std::string_view linkName = {});
Bytes TarData(std::string_view data);
Bytes TarEnd();

struct PackageKey {
    std::array<std::uint8_t, 32> key{};
    std::array<std::uint8_t, 16> iv{};
};

// Key and IV of an encrypted package for a password and an IV text.
PackageKey DerivePackageKey(const std::string& password, const std::string& ivText);

// Brotli, then AES-256-CBC when the password is not blank.
Bytes PackTar(std::span<const std::uint8_t> tar, const std::string& password = "",
              const std::string& ivText = "", int quality = 9);

void WritePackage(const std::filesystem::path& path, const std::vector<PackageEntry>& entries,
                  const std::string& password = "", const std::string& ivText = "",
                  TarForm form = TarForm::Pax, int quality = 9);

}  // namespace Support
