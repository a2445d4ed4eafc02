#include "desktop/QtAssetLoader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "platform/FileStream.h"

namespace Corvane::Fenwick::Desktop {

namespace {

// The bytes of a splash file, read through the platform's file stream, which refuses a FIFO or a device in
// the file's place rather than wait on it: these files are read on the UI thread, before the window shows.
// None when the file cannot be read.
std::optional<QByteArray> ReadBytes(const std::filesystem::path& file) {
    try {
        Platform::FileStream stream(file);
        QByteArray bytes;
        std::vector<std::uint8_t> block(1 << 16);
        while (const std::size_t n = stream.Read(block)) {
            bytes.append(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(n));
        }
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Every image an icon file holds, so the window manager can pick its size; empty when nothing decodes.
QIcon ReadIcon(QImageReader& reader) {
    QIcon icon;
    do {
        QImage image = reader.read();
        if (image.isNull()) {
            break;
        }
        icon.addPixmap(QPixmap::fromImage(image));
    } while (reader.jumpToNextImage());
    return icon;
}

// Reads the file's bytes as ReadBytes does and hands decode a reader over them; none when they cannot be
// read.
template <typename Decode>
auto DecodeFile(const std::filesystem::path& file, Decode decode)
    -> decltype(decode(std::declval<QImageReader&>())) {
    auto bytes = ReadBytes(file);
    if (!bytes) {
        return nullptr;
    }
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decode(reader);
}

}  // namespace

std::shared_ptr<Bitmap> QtAssetLoader::LoadBitmap(const std::filesystem::path& file) {
    return DecodeFile(file, [](QImageReader& reader) -> std::shared_ptr<Bitmap> {
        QImage image = reader.read();
        if (image.isNull()) {
            return nullptr;
        }
        return std::make_shared<QtBitmap>(std::move(image));
    });
}

std::shared_ptr<WindowIcon> QtAssetLoader::LoadIcon(const std::filesystem::path& file) {
    return DecodeFile(file, [](QImageReader& reader) -> std::shared_ptr<WindowIcon> {
        QIcon icon = ReadIcon(reader);
        if (icon.isNull()) {
            return nullptr;
        }
        return std::make_shared<QtWindowIcon>(std::move(icon));
    });
}

std::shared_ptr<WindowIcon> QtAssetLoader::LoadDefaultIcon() {
    QImageReader reader(QString::fromLatin1(kDefaultIconResource));
    return std::make_shared<QtWindowIcon>(ReadIcon(reader));
}

}  // namespace Corvane::Fenwick::Desktop
