// Bitmaps and window icons decoded by Qt's image readers (WebP and ICO come from Qt's image-format plugins).
#pragma once

#include <QIcon>
#include <QImage>

#include "core/IAssetLoader.h"

namespace Corvane::Fenwick::Desktop {

class QtBitmap : public Bitmap {
public:
    explicit QtBitmap(QImage image) : image_(std::move(image)) {}
    const QImage& Image() const { return image_; }

private:
    QImage image_;
};

class QtWindowIcon : public WindowIcon {
public:
    explicit QtWindowIcon(QIcon icon) : icon_(std::move(icon)) {}
    const QIcon& Icon() const { return icon_; }

private:
    QIcon icon_;
};

class QtAssetLoader : public IAssetLoader {
public:
    std::shared_ptr<Bitmap> LoadBitmap(const std::filesystem::path& file) override;
    std::shared_ptr<WindowIcon> LoadIcon(const std::filesystem::path& file) override;
    std::shared_ptr<WindowIcon> LoadDefaultIcon() override;

    // The resource path of the icon packed into the program.
    static constexpr const char* kDefaultIconResource = ":/Assets/fenwick.ico";
};

}  // namespace Corvane::Fenwick::Desktop
