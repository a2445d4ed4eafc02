/*
 * Wraps the shared library's readers for the encrypted manifest and file catalog in deferred
 * futures, so the read runs on the thread that calls get() or wait(). A read that yields null is
 * replaced by an empty object. Also compares a file's hash and reports the device form as an int.
 */
#include "services/Utilities.h"

#include "common/LarkspurUtilities.h"
#include "platform/DeviceForm.h"

namespace Corvane::Fenwick {

using LarkspurCommon::LarkspurUtilities;

std::future<std::shared_ptr<LarkspurCommon::TesselManifest>> Utilities::LoadManifestAsync(
    const std::string& path) {
    return LoadManifestAsync(path, nullptr);
}

std::future<std::shared_ptr<LarkspurCommon::TesselManifest>> Utilities::LoadManifestAsync(
    const std::string& path, std::shared_ptr<const LarkspurCommon::ProtectedFileKey> key) {
    // Nothing is read until the future is waited on. The default stop token has no stop state, so
    // the read cannot be stopped.
    return std::async(std::launch::deferred, [path, key = std::move(key)] {
        auto manifest = LarkspurUtilities::ReadEncryptedManifest(path, std::stop_token(), key.get());
        return manifest ? manifest : std::make_shared<LarkspurCommon::TesselManifest>();
    });
}

std::future<std::shared_ptr<LarkspurCommon::FileCatalog>> Utilities::LoadCatalogAsync(
    const std::string& path) {
    return LoadCatalogAsync(path, nullptr);
}

std::future<std::shared_ptr<LarkspurCommon::FileCatalog>> Utilities::LoadCatalogAsync(
    const std::string& path, std::shared_ptr<const LarkspurCommon::ProtectedFileKey> key) {
    return std::async(std::launch::deferred, [path, key = std::move(key)] {
        auto catalog = LarkspurUtilities::ReadEncryptedFileCatalog(path, std::stop_token(), key.get());
        if (catalog) {
            return catalog;
        }
        // The empty catalog gets an empty entry list as well, so callers can walk it without a
        // null check.
        catalog = std::make_shared<LarkspurCommon::FileCatalog>();
        catalog->SetCatalog(
            std::make_shared<std::vector<std::shared_ptr<LarkspurCommon::TesselManifest::FileEntry>>>());
        return catalog;
    });
}

bool Utilities::CheckFile(const std::string& path, const LarkspurCommon::Text& expected) {
    // A missing expected hash counts as a mismatch, and the file is then not hashed.
    return expected && LarkspurUtilities::CalcHash(path) == *expected;
}

int Utilities::DetectDeviceForm() {
    return static_cast<int>(Platform::DetectDeviceForm());
}

}  // namespace Corvane::Fenwick
