// Errors raised by package reading besides those of the stream layers (which pass through unchanged) and the
// file-system errors (std::filesystem::filesystem_error).
#pragma once

#include <stdexcept>

namespace Tessel::Package::Core {

// The tar layer holds data that is not a valid archive.
class ArchiveFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An archive entry of a kind that is never extracted (devices, FIFOs, multi-volume and sparse parts, tape
// labels, rename scripts and kinds tar does not define). The text names the entry and its kind.
class UnsupportedEntryKindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace Tessel::Package::Core
