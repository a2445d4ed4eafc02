// Errors raised by package reading besides those of the stream layers (which pass through unchanged) and the
// file-system errors (std::filesystem::filesystem_error).
#pragma once

#include <stdexcept>
#include <string>

#include "platform/Explained.h"

namespace Tessel::Package::Core {

// The tar layer holds data that is not a valid archive. The text says what is wrong in the tar layer's terms;
// to the player it is a damaged package.
class ArchiveFormatError : public std::runtime_error, public Platform::Explained {
public:
    explicit ArchiveFormatError(const std::string& what)
        : std::runtime_error(what), Platform::Explained("PackageDataInvalid", {}) {}
};

// An archive entry of a kind that is never extracted (devices, FIFOs, multi-volume and sparse parts, tape
// labels, rename scripts and kinds tar does not define). The text names the entry and its kind.
class UnsupportedEntryKindError : public std::runtime_error, public Platform::Explained {
public:
    explicit UnsupportedEntryKindError(const std::string& what)
        : std::runtime_error(what), Platform::Explained("PackageEntryKindUnsupported", {}) {}
};

}  // namespace Tessel::Package::Core
