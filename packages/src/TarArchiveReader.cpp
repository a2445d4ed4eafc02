// The tar layer over libarchive. Decompression and decryption run on a thread of their own, a few blocks
// ahead of the tar parser and the file writes, so the two overlap; the queue between them is small and fixed,
// so memory does not grow with the package.
#include "packages/TarArchiveReader.h"

#include <archive.h>
#include <archive_entry.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "DestinationTree.h"
#include "HeaderTracker.h"
#include "packages/PackageErrors.h"
#include "platform/Hex.h"

namespace Tessel::Package::Core {

namespace {

constexpr std::size_t PrefetchBlockSize = std::size_t{256} * 1024;
constexpr std::size_t PrefetchBlockCount = 6;

// Reads the stream below on a thread of its own into a fixed set of blocks. Errors of the stream reach the
// consumer in order, after the blocks read before them.
class Prefetcher {
public:
    Prefetcher(Platform::StreamPtr source, std::stop_token token)
        : source_(std::move(source)), token_(token) {
        for (std::size_t i = 0; i < PrefetchBlockCount; ++i) {
            free_.push_back(std::make_unique<Block>());
        }
        thread_ = std::thread([this] { Run(); });
    }

    ~Prefetcher() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // The next block, or nullptr at the end of the stream. The block stays valid until the next call.
    const std::vector<std::uint8_t>* Next() {
        std::unique_lock lock(mutex_);
        if (current_) {
            free_.push_back(std::move(current_));
            changed_.notify_all();
        }
        changed_.wait(lock, [this] { return !full_.empty() || ended_; });
        if (full_.empty()) {
            if (error_) {
                std::rethrow_exception(error_);
            }
            return nullptr;
        }
        current_ = std::move(full_.front());
        full_.pop_front();
        return &current_->data;
    }

private:
    struct Block {
        std::vector<std::uint8_t> data;
    };

    void Run() {
        try {
            for (;;) {
                std::unique_ptr<Block> block;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [this] { return !free_.empty() || stopping_; });
                    if (stopping_) {
                        return;
                    }
                    block = std::move(free_.back());
                    free_.pop_back();
                }
                block->data.resize(PrefetchBlockSize);
                const std::size_t n = source_->ReadAtMost(block->data, token_);
                block->data.resize(n);
                std::lock_guard lock(mutex_);
                if (n == 0) {
                    ended_ = true;
                    changed_.notify_all();
                    return;
                }
                full_.push_back(std::move(block));
                changed_.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
            ended_ = true;
            changed_.notify_all();
        }
    }

    Platform::StreamPtr source_;
    std::stop_token token_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Block>> free_;
    std::deque<std::unique_ptr<Block>> full_;
    std::unique_ptr<Block> current_;
    std::exception_ptr error_;
    bool ended_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

const char* KindName(TarEntryKind kind) {
    switch (kind) {
        case TarEntryKind::CharacterDevice:
            return "character device";
        case TarEntryKind::BlockDevice:
            return "block device";
        case TarEntryKind::Fifo:
            return "FIFO";
        default:
            return "other";
    }
}

// What libarchive read of an entry's header: its name, size, time, kind and link text.
TarEntry DescribeHeader(archive_entry* e) {
    TarEntry entry;
    // Names and link texts in packages are UTF-8. Where libarchive cannot convert them for the current locale
    // it still holds the bytes as stored, which are the UTF-8 wanted.
    const char* name = archive_entry_pathname_utf8(e);
    if (name == nullptr) {
        name = archive_entry_pathname(e);
    }
    entry.Name = name != nullptr ? name : "";
    entry.Size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
    entry.HasModificationTime = archive_entry_mtime_is_set(e) != 0;
    entry.ModificationSeconds = archive_entry_mtime(e);
    entry.ModificationNanoseconds = archive_entry_mtime_nsec(e);
    const char* hardlink = archive_entry_hardlink_utf8(e);
    if (hardlink == nullptr) {
        hardlink = archive_entry_hardlink(e);
    }
    if (hardlink != nullptr) {
        entry.Kind = TarEntryKind::HardLink;
        entry.TypeFlag = '1';
        entry.LinkTarget = hardlink;
    } else {
        switch (archive_entry_filetype(e)) {
            case AE_IFREG:
                if (archive_entry_sparse_count(e) > 0) {
                    entry.Kind = TarEntryKind::Other;
                    entry.TypeFlag = 'S';
                } else {
                    entry.Kind = TarEntryKind::RegularFile;
                    entry.TypeFlag = '0';
                }
                break;
            case AE_IFLNK: {
                entry.Kind = TarEntryKind::SymbolicLink;
                entry.TypeFlag = '2';
                const char* target = archive_entry_symlink_utf8(e);
                if (target == nullptr) {
                    target = archive_entry_symlink(e);
                }
                entry.LinkTarget = target != nullptr ? target : "";
                break;
            }
            case AE_IFCHR:
                entry.Kind = TarEntryKind::CharacterDevice;
                entry.TypeFlag = '3';
                break;
            case AE_IFBLK:
                entry.Kind = TarEntryKind::BlockDevice;
                entry.TypeFlag = '4';
                break;
            case AE_IFDIR:
                // A GNU directory-list entry is a folder whose data is the listing; plain folders carry none.
                entry.Kind = entry.Size > 0 ? TarEntryKind::DirectoryList : TarEntryKind::Directory;
                entry.TypeFlag = entry.Size > 0 ? 'D' : '5';
                break;
            case AE_IFIFO:
                entry.Kind = TarEntryKind::Fifo;
                entry.TypeFlag = '6';
                break;
            default:
                entry.Kind = TarEntryKind::Other;
                entry.TypeFlag = '?';
                break;
        }
    }
    return entry;
}

// Corrects what libarchive made of an entry by the type flag of its raw header: libarchive reads kinds it
// does not know (such as 'N' or an undefined letter) as regular files, which must be refused, not written.
void ApplyTypeFlag(TarEntry& entry, char flag) {
    switch (flag) {
        case '0':
        case '\0':
        case '7':
        case '1':
        case '2':
        case '3':
        case '4':
        case '6':
            if (entry.Kind == TarEntryKind::RegularFile) {
                entry.TypeFlag = flag;
            }
            break;
        case '5':
        case 'D':
            if (entry.Kind == TarEntryKind::Directory || entry.Kind == TarEntryKind::DirectoryList) {
                entry.Kind = flag == 'D' ? TarEntryKind::DirectoryList : TarEntryKind::Directory;
                entry.TypeFlag = flag;
            }
            break;
        default:
            entry.Kind = TarEntryKind::Other;
            entry.TypeFlag = flag;
            break;
    }
}

}  // namespace

struct TarArchiveReader::State {
    Platform::StreamPtr source;
    std::unique_ptr<Prefetcher> prefetcher;
    archive* handle = nullptr;
    std::stop_token token;
    std::exception_ptr streamError;
    Detail::HeaderTracker tracker;
    std::optional<TarEntry> pending;  // libarchive's entry, held back while a label before it is reported
    bool synthetic = false;
    bool opened = false;
    bool ended = false;

    ~State() {
        if (handle != nullptr) {
            archive_read_free(handle);
        }
        prefetcher.reset();
    }

    static la_ssize_t Read(archive* a, void* client, const void** buffer) {
        auto* self = static_cast<State*>(client);
        try {
            const auto* block = self->prefetcher->Next();
            if (block == nullptr) {
                return 0;
            }
            self->tracker.Feed(block->data(), block->size());
            *buffer = block->data();
            return static_cast<la_ssize_t>(block->size());
        } catch (...) {
            // C frames lie between here and the caller: carry the error across them and rethrow it unchanged.
            self->streamError = std::current_exception();
            archive_set_error(a, EIO, "the package stream failed");
            return -1;
        }
    }

    [[noreturn]] void Fail() {
        if (streamError) {
            std::rethrow_exception(streamError);
        }
        const char* message = archive_error_string(handle);
        throw ArchiveFormatError(std::string("Invalid tar data: ") +
                                 (message != nullptr ? message : "unknown error"));
    }

    void Open() {
        handle = archive_read_new();
        if (handle == nullptr) {
            throw std::bad_alloc();
        }
        // Only plain tar: a package must not smuggle in another archive format or compression filter.
        archive_read_support_filter_none(handle);
        archive_read_support_format_tar(handle);
        opened = true;  // the source is handed over below; there is no second attempt
        prefetcher = std::make_unique<Prefetcher>(std::move(source), token);
        if (archive_read_open(handle, this, nullptr, &State::Read, nullptr) != ARCHIVE_OK) {
            ended = true;
            Fail();
        }
    }
};

TarArchiveReader::TarArchiveReader(Platform::StreamPtr source) : state_(std::make_unique<State>()) {
    state_->source = std::move(source);
}

TarArchiveReader::~TarArchiveReader() = default;

bool TarArchiveReader::Next(std::stop_token token) {
    Platform::ThrowIfCancellationRequested(token);
    if (state_->pending) {
        entry_ = std::move(*state_->pending);
        state_->pending.reset();
        state_->synthetic = false;
        return true;
    }
    if (state_->ended) {
        return false;
    }
    if (!state_->opened) {
        state_->token = token;
        state_->Open();
    }
    archive_entry* e = nullptr;
    const int rc = archive_read_next_header(state_->handle, &e);
    if (rc == ARCHIVE_EOF) {
        state_->ended = true;
        // The archive may end before the stream does (the zero blocks that pad the last record). The rest
        // is read too, so that damage or data appended after it, and a cipher's padding, are still checked.
        while (state_->prefetcher->Next() != nullptr) {
        }
        return false;
    }
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
        state_->ended = true;
        state_->Fail();
    }
    TarEntry entry = DescribeHeader(e);
    if (const auto record = state_->tracker.Match(entry.Name)) {
        // The names as stored: a package's catalog lists its own bytes, and two names that differ only by
        // Unicode normalisation are two files.
        entry.Name = record->name;
        if (entry.Kind == TarEntryKind::HardLink || entry.Kind == TarEntryKind::SymbolicLink) {
            entry.LinkTarget = record->linkTarget;
        }
        ApplyTypeFlag(entry, record->typeFlag);
        if (record->labelBefore) {
            // A tape-volume label has no entry of its own in libarchive; report it before the entry it
            // preceded.
            state_->pending = std::move(entry);
            state_->synthetic = true;
            entry_ = TarEntry{};
            entry_.Name = "(volume label)";
            entry_.Kind = TarEntryKind::Other;
            entry_.TypeFlag = 'V';
            return true;
        }
    }
    entry_ = std::move(entry);
    return true;
}

bool TarArchiveReader::ReadBlock(TarDataBlock& block, std::stop_token token) {
    Platform::ThrowIfCancellationRequested(token);
    if (state_->synthetic) {
        return false;
    }
    const void* data = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int rc = archive_read_data_block(state_->handle, &data, &size, &offset);
        if (rc == ARCHIVE_EOF) {
            return false;
        }
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
            state_->Fail();
        }
        if (size != 0) {
            break;
        }
    }
    block.Data = static_cast<const std::uint8_t*>(data);
    block.Size = size;
    block.Offset = offset;
    return true;
}

std::string DescribeEntryKind(const TarEntry& entry) {
    if (entry.Kind != TarEntryKind::Other) {
        return KindName(entry.Kind);
    }
    const auto flag = static_cast<unsigned char>(entry.TypeFlag);
    std::string flagText;
    if (flag >= 0x21 && flag < 0x7F) {
        flagText = std::string("'") + entry.TypeFlag + "'";
    } else {
        flagText = "0x" + Platform::LowerHex(std::span(&flag, 1));
    }
    switch (entry.TypeFlag) {
        case 'M':
            return "multi-volume continuation (typeflag 'M')";
        case 'S':
            return "sparse file (typeflag 'S')";
        case 'V':
            return "tape volume label (typeflag 'V')";
        case 'N':
            return "GNU rename script (typeflag 'N')";
        case '?':
            return "kind unknown to tar";
        default:
            return "kind with typeflag " + flagText;
    }
}

}  // namespace Tessel::Package::Core
