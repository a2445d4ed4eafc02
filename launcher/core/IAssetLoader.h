// Decoding of bitmaps and window icons, which only the UI toolkit can do. The view model holds the results
// without looking inside them.
#pragma once

#include <filesystem>
#include <memory>

namespace Corvane::Fenwick {

class Bitmap {
public:
    virtual ~Bitmap() = default;
};

class WindowIcon {
public:
    virtual ~WindowIcon() = default;
};

class IAssetLoader {
public:
    virtual ~IAssetLoader() = default;

    // The bitmap decoded from the file; null when the file cannot be read or decoded.
    virtual std::shared_ptr<Bitmap> LoadBitmap(const std::filesystem::path& file) = 0;
    // A window icon made from an icon file; null when the file cannot be read or decoded.
    virtual std::shared_ptr<WindowIcon> LoadIcon(const std::filesystem::path& file) = 0;
    // The icon packed into the program; never null.
    virtual std::shared_ptr<WindowIcon> LoadDefaultIcon() = 0;
};

}  // namespace Corvane::Fenwick
