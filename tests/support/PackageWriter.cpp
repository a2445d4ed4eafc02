/*
 * Writes test packages. It builds tar archives with libarchive from PackageEntry descriptions:
 * in-memory files, files streamed from disk, folders and links. It can also hand-build raw tar
 * headers, data blocks and end blocks for archives libarchive would not write. A tar is packed by
 * Brotli compression, followed by AES-256-CBC when the password is not blank, with key and IV
 * derived from the password and IV text. WritePackage chains MakeTar, PackTar and WriteFile.
 */
#include "support/PackageWriter.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/Scratch.h"

namespace Support {

// Text goes through ToBytes so both File forms store the same Bytes.
PackageEntry PackageEntry::File(std::string name, std::string_view text, std::int64_t mtime) {
    return File(std::move(name), ToBytes(text), mtime);
}

PackageEntry PackageEntry::File(std::string name, Bytes data, std::int64_t mtime) {
    PackageEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.mtime = mtime;
    return e;
}

// Only the path is kept; MakeTar reads the file's size and bytes when it writes the archive, so
// the file must exist then.
PackageEntry PackageEntry::FromDisk(std::string name, std::filesystem::path source, std::int64_t mtime) {
    PackageEntry e;
    e.name = std::move(name);
    e.sourceFile = std::move(source);
    e.mtime = mtime;
    return e;
}

PackageEntry PackageEntry::Folder(std::string name, std::int64_t mtime) {
    PackageEntry e;
    e.kind = Kind::Folder;
    e.name = std::move(name);
    e.mtime = mtime;
    return e;
}

PackageEntry PackageEntry::Symlink(std::string name, std::string target) {
    PackageEntry e;
    e.kind = Kind::SymbolicLink;
    e.name = std::move(name);
    e.linkTarget = std::move(target);
    return e;
}

// Written as a regular-file header with a hard-link target and no data.
PackageEntry PackageEntry::Hardlink(std::string name, std::string target) {
    PackageEntry e;
    e.kind = Kind::HardLink;
    e.name = std::move(name);
    e.linkTarget = std::move(target);
    return e;
}

namespace {

// The libarchive write callback: every block it emits is appended to the Bytes passed as client,
// and the full length is reported as written.
la_ssize_t Append(archive*, void* client, const void* buffer, size_t length) {
    auto* out = static_cast<Bytes*>(client);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    out->insert(out->end(), bytes, bytes + length);
    return static_cast<la_ssize_t>(length);
}

// Throws with libarchive's own message for any result other than ARCHIVE_OK.
void Check(archive* a, int rc) {
    if (rc != ARCHIVE_OK) {
        const char* text = archive_error_string(a);
        throw std::runtime_error(std::string("tar writer: ") + (text != nullptr ? text : "failed"));
    }
}

}  // namespace

Bytes MakeTar(const std::vector<PackageEntry>& entries, TarForm form) {
    // libarchive converts names through the thread's locale; names here are UTF-8 whatever the test's locale.
    const locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
    // Switches only this thread's locale, and only when C.UTF-8 exists; Restore puts back the
    // previous locale and frees the new one on every exit, throws included.
    const locale_t previous = utf8 != nullptr ? uselocale(utf8) : nullptr;
    struct Restore {
        locale_t utf8, previous;
        ~Restore() {
            if (utf8 != nullptr) {
                uselocale(previous);
                freelocale(utf8);
            }
        }
    } restore{utf8, previous};
    Bytes out;
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
    switch (form) {
        case TarForm::Ustar:
            Check(a.get(), archive_write_set_format_ustar(a.get()));
            break;
        case TarForm::Pax:
            Check(a.get(), archive_write_set_format_pax_restricted(a.get()));
            break;
        case TarForm::Gnu:
            Check(a.get(), archive_write_set_format_gnutar(a.get()));
            break;
        case TarForm::V7:
            Check(a.get(), archive_write_set_format_v7tar(a.get()));
            break;
    }
    Check(a.get(), archive_write_add_filter_none(a.get()));
    // Names go in as the bytes given, as tar tools write them: a conversion between character sets would
    // normalise decomposed Unicode on the way, and the names would not be the ones a test means.
    Check(a.get(), archive_write_set_bytes_in_last_block(a.get(), 1));
    // With no open or close callback, the archive accumulates in out through Append.
    Check(a.get(), archive_write_open(a.get(), &out, nullptr, &Append, nullptr));
    for (const auto& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            archive_entry_free);
        archive_entry_copy_pathname(entry.get(), e.name.c_str());
        archive_entry_set_mtime(entry.get(), e.mtime, 0);
        std::int64_t size = 0;
        switch (e.kind) {
            case PackageEntry::Kind::File:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_perm(entry.get(), 0644);
                // A file from disk takes its current size, which must still match when its bytes
                // are streamed below.
                size = e.sourceFile.empty()
                           ? static_cast<std::int64_t>(e.data.size())
                           : static_cast<std::int64_t>(std::filesystem::file_size(e.sourceFile));
                break;
            case PackageEntry::Kind::Folder:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                archive_entry_set_perm(entry.get(), 0755);
                break;
            case PackageEntry::Kind::SymbolicLink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_perm(entry.get(), 0777);
                archive_entry_copy_symlink(entry.get(), e.linkTarget.c_str());
                break;
            case PackageEntry::Kind::HardLink:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_perm(entry.get(), 0644);
                archive_entry_copy_hardlink(entry.get(), e.linkTarget.c_str());
                break;
        }
        // A nonzero mode replaces only the permission bits set above, not the file type.
        if (e.mode != 0) {
            archive_entry_set_perm(entry.get(), static_cast<mode_t>(e.mode));
        }
        archive_entry_set_size(entry.get(), size);
        const int rc = archive_write_header(a.get(), entry.get());
        // ARCHIVE_WARN is accepted, so a header libarchive writes with a warning still goes in.
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
            Check(a.get(), rc);
        }
        // Folders, symbolic links and hard links keep size 0 and carry no data.
        if (size == 0) {
            continue;
        }
        if (e.sourceFile.empty()) {
            if (archive_write_data(a.get(), e.data.data(), e.data.size()) !=
                static_cast<la_ssize_t>(e.data.size())) {
                Check(a.get(), ARCHIVE_FATAL);
            }
        } else {
            std::ifstream in(e.sourceFile, std::ios::binary);
            std::vector<char> buffer(1 << 20);
            // Copies in 1 MiB chunks; the last read stops short, and gcount gives what it did
            // read.
            while (in) {
                in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                const auto n = static_cast<std::size_t>(in.gcount());
                if (n != 0 && archive_write_data(a.get(), buffer.data(), n) != static_cast<la_ssize_t>(n)) {
                    Check(a.get(), ARCHIVE_FATAL);
                }
            }
        }
    }
    Check(a.get(), archive_write_close(a.get()));
    return out;
}

// Builds one ustar header block by hand. Fields longer than their width are cut, and mode, uid and
// gid are fixed at 0644, 0 and 0.
Bytes TarHeader(std::string_view name, char typeflag, std::uint64_t size, std::int64_t mtime,
                std::string_view linkName) {
    Bytes block(512, 0);
    auto put = [&](std::size_t offset, std::size_t width, std::string_view text) {
        if (!text.empty()) {
            std::memcpy(block.data() + offset, text.data(), std::min(width, text.size()));
        }
    };
    auto octal = [&](std::size_t offset, std::size_t width, std::uint64_t value) {
        // Writes width - 1 zero-padded octal digits and leaves the last byte as the block's zero:
        // size 5 in 12 bytes becomes 00000000005.
        std::string digits(width - 1, '0');
        for (std::size_t i = width - 1; i-- > 0; value >>= 3) {
            digits[i] = static_cast<char>('0' + (value & 7));
        }
        put(offset, width, digits);
    };
    put(0, 100, name);
    octal(100, 8, 0644);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, size);
    octal(136, 12, static_cast<std::uint64_t>(mtime));
    block[156] = static_cast<std::uint8_t>(typeflag);
    put(157, 100, linkName);
    put(257, 6, std::string_view("ustar\0", 6));
    put(263, 2, "00");
    // The checksum is the sum of all header bytes, with its own field counted as eight spaces.
    std::memset(block.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (auto b : block) {
        sum += b;
    }
    char text[8];
    std::snprintf(text, sizeof text, "%06o", sum);
    // Six octal digits and a NUL go over the first seven bytes of the field, leaving the eighth a
    // space.
    std::memcpy(block.data() + 148, text, 7);
    return block;
}

Bytes TarData(std::string_view data) {
    Bytes out(data.begin(), data.end());
    // Pads to the next 512-byte boundary: 700 bytes become 1024.
    out.resize((out.size() + 511) / 512 * 512, 0);
    return out;
}

Bytes TarEnd() {
    // Two zero blocks end a tar archive.
    return Bytes(1024, 0);
}

namespace {

// The white-space characters that make a text blank, decoded here on their own.
bool IsBlankText(const std::string& text) {
    // The code points that count as white space.
    static const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                      0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                      0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t c = 0;
        int extra = 0;
        // Decodes one UTF-8 sequence of one to three bytes; any other lead byte, a four-byte lead
        // included, makes the text not blank. For example C2 A0 gives (0x02 << 6) | 0x20 = 0xA0.
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC2 && b < 0xE0) {
            c = b & 0x1F, extra = 1;
        } else if (b >= 0xE0 && b < 0xF0) {
            c = b & 0x0F, extra = 2;
        } else {
            return false;
        }
        // A sequence that runs past the end makes the text not blank.
        if (i + static_cast<std::size_t>(extra) >= text.size()) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        i += 1 + static_cast<std::size_t>(extra);
        if (std::find(std::begin(spaces), std::end(spaces), c) == std::end(spaces)) {
            return false;
        }
    }
    // Reached only when every character was white space, which includes empty text.
    return true;
}

}  // namespace

// Derives a 32-byte key from the password and a 16-byte IV from ivText with PBKDF2-HMAC-SHA512 at
// 50000 rounds. The key's salt is SHA-512 of the password. The IV's salt is SHA-512 of ivText, or
// of the key's salt when ivText is blank, but ivText itself still feeds PBKDF2.
PackageKey DerivePackageKey(const std::string& password, const std::string& ivText) {
    unsigned char saltOne[SHA512_DIGEST_LENGTH];
    unsigned char saltTwo[SHA512_DIGEST_LENGTH];
    SHA512(reinterpret_cast<const unsigned char*>(password.data()), password.size(), saltOne);
    if (IsBlankText(ivText)) {
        SHA512(saltOne, sizeof saltOne, saltTwo);
    } else {
        SHA512(reinterpret_cast<const unsigned char*>(ivText.data()), ivText.size(), saltTwo);
    }
    PackageKey result;
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), saltOne, sizeof saltOne, 50000,
                          EVP_sha512(), 32, result.key.data()) != 1 ||
        PKCS5_PBKDF2_HMAC(ivText.data(), static_cast<int>(ivText.size()), saltTwo, sizeof saltTwo, 50000,
                          EVP_sha512(), 16, result.iv.data()) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return result;
}

Bytes PackTar(std::span<const std::uint8_t> tar, const std::string& password, const std::string& ivText,
              int quality) {
    Bytes packed = BrotliCompress(tar, quality);
    // Compression always comes first, and encryption follows only for a password that is not
    // blank; a blank password leaves the Brotli stream as it is.
    if (!IsBlankText(password)) {
        const PackageKey key = DerivePackageKey(password, ivText);
        packed = AesCbcEncrypt(packed, key.key, key.iv);
    }
    return packed;
}

void WritePackage(const std::filesystem::path& path, const std::vector<PackageEntry>& entries,
                  const std::string& password, const std::string& ivText, TarForm form, int quality) {
    const Bytes tar = MakeTar(entries, form);
    // The whole tar is built in memory before it is compressed.
    WriteFile(path, PackTar(tar, password, ivText, quality));
}

}  // namespace Support
