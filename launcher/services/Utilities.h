// Stateless helpers of the launcher.
#pragma once

#include <future>
#include <memory>
#include <string>

#include "common/FileCatalog.h"
#include "common/LarkspurUtilities.h"
#include "common/TesselManifest.h"

namespace Corvane::Fenwick {

class Utilities {
public:
    Utilities() = delete;

    // Reads a protected configuration file. A file whose JSON is null gives a new empty configuration; the
    // result is never none. Every error of the reader passes through unchanged, from the future's get().
    // The read runs when the result is first asked for, on the thread that asks: a caller that wants it
    // beside other work starts it on a pool thread.
    static std::future<std::shared_ptr<LarkspurCommon::TesselManifest>> LoadManifestAsync(
        const std::string& path);
    // The same with a key derived ahead (may be nullptr), used when it is for the file's salt.
    static std::future<std::shared_ptr<LarkspurCommon::TesselManifest>> LoadManifestAsync(
        const std::string& path, std::shared_ptr<const LarkspurCommon::ProtectedFileKey> key);

    // Reads a protected catalog file; a null JSON gives a catalog with an empty list. Otherwise as above.
    static std::future<std::shared_ptr<LarkspurCommon::FileCatalog>> LoadCatalogAsync(
        const std::string& path);
    // The same with a key derived ahead (may be nullptr), which serves when it is for the file's salt; the
    // future holds the key until it is let go.
    static std::future<std::shared_ptr<LarkspurCommon::FileCatalog>> LoadCatalogAsync(
        const std::string& path, std::shared_ptr<const LarkspurCommon::ProtectedFileKey> key);

    // True when the file's BLAKE3 digest equals expected, ordinally: a digest spelled in uppercase, or none,
    // never matches.
    static bool CheckFile(const std::string& path, const LarkspurCommon::Text& expected);

    // The machine's device form as the int of Platform::DeviceForm: 0 desktop, 1 tablet, 2 convertible,
    // 3 detachable, 4 hand-held.
    static int DetectDeviceForm();
};

}  // namespace Corvane::Fenwick
