// The three failures that the readers of protected files report themselves. Each has a fixed message; callers
// show or log what() and do not tell them apart, but tests and tools may.
#pragma once

#include <stdexcept>
#include <string>

namespace Corvane::LarkspurCommon {

// No file at the path. Both readers use this one message; the path is kept for whoever wants to say more.
class FileNotFoundError : public std::runtime_error {
public:
    explicit FileNotFoundError(std::string path)
        : std::runtime_error("Manifest file not found"), path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The file ends before its 16-byte salt and 16-byte IV have been read.
class InvalidDataError : public std::runtime_error {
public:
    InvalidDataError() : std::runtime_error("File is too short to contain a valid salt/IV header.") {}
};

// Key derivation, cipher set-up or decryption failed. A wrong password and damaged data look alike, so the
// cause is deliberately not kept.
class AccessDeniedError : public std::runtime_error {
public:
    AccessDeniedError() : std::runtime_error("Invalid password or corrupted file.") {}
};

}  // namespace Corvane::LarkspurCommon
