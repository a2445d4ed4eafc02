/*
 * Decodes image files with Qt into the launcher's bitmap and window-icon wrappers, giving nullptr
 * when nothing decodes; the default icon is read from a built-in resource.
 */
#include "qt/QtAssetLoader.h"

#include <QImageReader>
#include <QPixmap>
#include <QString>

namespace Corvane::Fenwick::Desktop {

namespace {

QString ToQString(const std::filesystem::path& file) {
    return QString::fromStdString(file.string());
}

// Every image an icon file holds, so the window manager can pick its size; empty when nothing decodes.
QIcon ReadIcon(const QString& file) {
    QImageReader reader(file);
    QIcon icon;
    // Reads the current image before jumping, so a single-image file yields one pixmap; the first
    // image that fails to decode stops the loop and keeps the images read before it.
    do {
        QImage image = reader.read();
        if (image.isNull()) {
            break;
        }
        icon.addPixmap(QPixmap::fromImage(image));
    } while (reader.jumpToNextImage());
    return icon;
}

}  // namespace

std::shared_ptr<Bitmap> QtAssetLoader::LoadBitmap(const std::filesystem::path& file) {
    QImageReader reader(ToQString(file));
    QImage image = reader.read();
    if (image.isNull()) {
        return nullptr;
    }
    return std::make_shared<QtBitmap>(std::move(image));
}

std::shared_ptr<WindowIcon> QtAssetLoader::LoadIcon(const std::filesystem::path& file) {
    QIcon icon = ReadIcon(ToQString(file));
    if (icon.isNull()) {
        return nullptr;
    }
    return std::make_shared<QtWindowIcon>(std::move(icon));
}

std::shared_ptr<WindowIcon> QtAssetLoader::LoadDefaultIcon() {
    // Unlike LoadIcon, this does not check for null: an unreadable resource still gives a wrapper
    // around an empty icon.
    return std::make_shared<QtWindowIcon>(ReadIcon(QString::fromLatin1(kDefaultIconResource)));
}

}  // namespace Corvane::Fenwick::Desktop
