// Known folders that all lie in a test's scratch folder, so that nothing a test does reaches the real home.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/KnownFolders.h"

// Every folder is a fixed string built once in the constructor from the scratch path, so each
// getter returns the same value on every call.
class FakeKnownFolders final : public Platform::KnownFolders {
public:
    // The program and temporary folders end in a separator; the others do not. Only the first
    // three are created. The local and common folders under home are left for the code under test
    // to make.
    explicit FakeKnownFolders(const std::filesystem::path& scratch)
        : program_((scratch / "program").string() + "/"),
          temporary_((scratch / "tmp").string() + "/"),
          profile_((scratch / "home").string()),
          local_((scratch / "home/.local/share").string()),
          common_((scratch / "home/.cache").string()) {
        std::filesystem::create_directories(program_);
        std::filesystem::create_directories(temporary_);
        std::filesystem::create_directories(profile_);
    }

    // Returns a shared pointer so the fake can be handed wherever a shared KnownFolders is taken.
    static std::shared_ptr<FakeKnownFolders> In(const std::filesystem::path& scratch) {
        return std::make_shared<FakeKnownFolders>(scratch);
    }

    std::string ProgramFolder() const override { return program_; }
    std::string TemporaryFolder() const override { return temporary_; }
    std::string UserProfileFolder() const override { return profile_; }
    std::string LocalApplicationDataFolder() const override { return local_; }
    std::string CommonApplicationDataFolder() const override { return common_; }

    // The fields are public so a test can read them, or point a folder elsewhere after
    // construction.
    std::string program_;
    std::string temporary_;
    std::string profile_;
    std::string local_;
    std::string common_;
};
