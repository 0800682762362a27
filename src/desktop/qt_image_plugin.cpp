/*
 * Lets Qt read these pictures: the plugin chooses the picture kind from the format name or the
 * first bytes, and the handler it creates decodes one picture from a device. Before a load,
 * canRead only peeks. Both read and the Size option go through load, which reads the device once
 * and keeps the outcome, good or bad, in picture_ for later calls. Reasons for a failure go to the
 * log, while the caller gets false or an empty QVariant.
 */
#include "desktop/qt_image_plugin.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QIODevice>
#include <QLoggingCategory>
#include <QVariant>
#include <QVector>

#include <cstring>
#include <new>
#include <vector>

namespace desktop {

namespace {

Q_LOGGING_CATEGORY(pictureLog, "tevo.imageformat", QtWarningMsg)

const char* kindName(PictureKind kind) { return kind == PictureKind::Tg2 ? "TG2" : "ASK"; }

// The device's bytes from where it stands, up to one byte past the bound
// (so that a larger file is told apart); false when it cannot be read.
bool readBounded(QIODevice* device, std::vector<std::uint8_t>& bytes) {
    constexpr qint64 kPiece = 64 * 1024;
    for (;;) {
        const std::size_t at = bytes.size();
        // 256 full pieces reach the bound exactly and one more is still asked for. If that brings
        // anything, bytes is longer than the bound and decodeIndexedPicture refuses it as too
        // large.
        if (at > kLargestPictureFile) return true;
        bytes.resize(at + kPiece);
        const qint64 got = device->read(reinterpret_cast<char*>(bytes.data() + at), kPiece);
        if (got < 0) return false;
        // Cuts off the room that was not filled. A short piece does not end the loop, only one of
        // zero bytes does.
        bytes.resize(at + static_cast<std::size_t>(got));
        if (got == 0) return true;
    }
}

}  // namespace

bool PictureHandler::peekPasses(QIODevice* device, bool (*test)(const std::uint8_t*, std::size_t)) {
    if (device == nullptr || !device->isReadable()) return false;
    // Peeking leaves the bytes in the device for the later load. Fewer may come than were asked
    // for; the tests check the size before they look at a byte.
    const QByteArray head = device->peek(kAskSignatureBytes);
    return test(reinterpret_cast<const std::uint8_t*>(head.constData()), static_cast<std::size_t>(head.size()));
}

bool PictureHandler::canRead() const {
    // After a load the device no longer stands at the start of the picture, so the answer comes
    // from the stored result and not from another peek.
    if (loaded_) return picture_.error == ViewerError::None;
    if (kind_ == PictureKind::Ask) {
        if (!peekPasses(device(), hasAskTag)) return false;
        const_cast<PictureHandler*>(this)->setFormat("ask");
        return true;
    }
    // No signature: any bytes make a TG2 picture; an empty file does not.
    if (device() == nullptr || !device()->isReadable() || device()->peek(1).isEmpty()) return false;
    const_cast<PictureHandler*>(this)->setFormat("tg2");
    return true;
}

bool PictureHandler::load() {
    if (loaded_) return picture_.error == ViewerError::None;
    // Set before the attempt, so that a failure is remembered too and the device is not read a
    // second time.
    loaded_ = true;
    std::vector<std::uint8_t> bytes;
    try {
        if (device() == nullptr || !readBounded(device(), bytes)) {
            picture_.error = ViewerError::Damaged;
            picture_.message = "the file cannot be read";
        } else {
            picture_ = decodeIndexedPicture(bytes.data(), bytes.size(), kind_);
        }
    } catch (const std::bad_alloc&) {
        picture_.error = ViewerError::TooLarge;
        picture_.message = "not enough memory to load the picture";
    }
    // The name is known only when the device is a QFile, and is stored without its directory. For
    // other devices the identity keeps the empty name it was decoded with.
    if (picture_.error != ViewerError::None)
        qCWarning(pictureLog, "%s picture: %s", kindName(kind_), picture_.message);
    else if (const auto* file = qobject_cast<const QFile*>(device()))
        picture_.identity.name = QFileInfo(file->fileName()).fileName().toLocal8Bit().toStdString();
    return picture_.error == ViewerError::None;
}

QString PictureHandler::identityText() const { return QString::fromLatin1(formatIdentity(picture_.identity).c_str()); }

bool PictureHandler::read(QImage* image) {
    if (!load()) return false;
    QImage made(picture_.width, picture_.height, QImage::Format_Indexed8);
    if (made.isNull()) {
        qCWarning(pictureLog, "%s picture: not enough memory for the picture's pixels", kindName(kind_));
        return false;
    }
    // The indices are copied as they are, and this table gives them their colours, with each
    // component widened to 8 bits.
    QVector<QRgb> colours(16);
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry& entry = picture_.palette[i];
        colours[i] = qRgb(expandComponent(entry.red), expandComponent(entry.green), expandComponent(entry.blue));
    }
    made.setColorTable(colours);
    made.setText(kIdentityKey, identityText());
    // QImage pads its rows to a multiple of four bytes while the indices are packed: at a width of
    // 5 a row takes 8 bytes there and 5 here, so each is copied on its own.
    const auto width = static_cast<std::size_t>(picture_.width);
    for (int y = 0; y < picture_.height; ++y)
        std::memcpy(made.scanLine(y), picture_.indices.data() + static_cast<std::size_t>(y) * width, width);
    *image = made;
    return true;
}

// Not Description: QImageReader splits its keys at the first ':', and the
// identity's key holds one.
bool PictureHandler::supportsOption(ImageOption option) const { return option == Size || option == ImageFormat; }

QVariant PictureHandler::option(ImageOption option) const {
    if (option == ImageFormat) return QImage::Format_Indexed8;
    if (option != Size) return {};
    // The size is the clipped rectangle, known only once the body is drawn;
    // decoding is cheap, and read() then uses the same picture.
    auto* self = const_cast<PictureHandler*>(this);
    if (!self->load()) return {};
    return QSize(picture_.width, picture_.height);
}

QImageIOPlugin::Capabilities PicturePlugin::capabilities(QIODevice* device, const QByteArray& format) const {
    if (format == "ask" || format == "tg2") return CanRead;
    // An empty format means that Qt wants the content judged. This uses looksLikeAsk, which is
    // stricter about NK than the hasAskTag of canRead, because no name vouches for the file here.
    if (!format.isEmpty() || device == nullptr || !device->isOpen()) return {};
    return PictureHandler::peekPasses(device, looksLikeAsk) ? CanRead : Capabilities();
}

QImageIOHandler* PicturePlugin::create(QIODevice* device, const QByteArray& format) const {
    const bool tg2 = format == "tg2";
    // Any format other than tg2, an empty one included, gets the ASK kind. The caller owns the
    // handler.
    auto* handler = new PictureHandler(tg2 ? PictureKind::Tg2 : PictureKind::Ask);
    handler->setDevice(device);
    handler->setFormat(tg2 ? "tg2" : "ask");
    return handler;
}

}  // namespace desktop
