// The Qt image I/O plug-in: QImageReader reads ASK and TG2 pictures as
// QImage::Format_Indexed8 with the picture's 16 colours in register order,
// the pixels of tevo's --png. A format name of "ask" or "tg2" (the file's
// suffix) chooses the kind, and an ASK picture is read when it has an ASK
// tag (else Qt goes on to other plug-ins); with no format, an ASK picture is
// known by the stronger signature of the MIME package (looksLikeAsk), and a
// TG2 picture, which has no signature, is not known. The image's text
// kIdentityKey holds the picture's identity (as the tEXt chunk of --png
// does; Qt's PNG writer keeps it, in a zTXt chunk).
// Reading only: pictures are made with tevo-pack.
#pragma once

#include <QImageIOHandler>
#include <QImageIOPlugin>

#include "desktop/indexed_picture.h"

namespace desktop {

class PictureHandler : public QImageIOHandler {
public:
    explicit PictureHandler(PictureKind kind) : kind_(kind) {}
    bool canRead() const override;
    bool read(QImage* image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;

    // The first bytes of the device pass the test.
    static bool peekPasses(QIODevice* device, bool (*test)(const std::uint8_t*, std::size_t));

private:
    // Reads the device whole and decodes it, once; false with the reason logged.
    bool load();
    QString identityText() const;

    PictureKind kind_;
    bool loaded_ = false;
    IndexedPicture picture_;
};

class PicturePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "tevo-qt.json")
public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};

}  // namespace desktop
