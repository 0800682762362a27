// A small Qt program that reads pictures as any Qt program does, through
// QImageReader and whatever image plug-ins QT_PLUGIN_PATH finds:
//
//   qtN-read [--content] [--png=DIR] FILE...   one line a file, tab-separated:
//       FILE ok FORMAT WIDTH HEIGHT QIMAGE-FORMAT COLOURS #RRGGBB,... IDENTITY
//       (the image's text "tevo:identity"; and DIR/N.png, N the file's place from 0, written
//       by Qt's own PNG writer)
//       FILE error READER-ERROR-TEXT
//   qtN-read --formats                          the formats, then the MIME types, a line each
//
// --content reads each file through a device with no format and no name,
// so that only the bytes can tell the plug-in what it is.
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

void printLine(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

QString readOne(const QString& path, bool byContent, const QString& pngPath) {
    QFile file(path);
    QImageReader reader;
    QBuffer buffer;
    if (byContent) {
        if (!file.open(QIODevice::ReadOnly)) return path + "\terror\tcannot open";
        buffer.setData(file.readAll());
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    } else {
        reader.setFileName(path);
    }
    QImage image;
    if (!reader.read(&image)) return path + "\terror\t" + reader.errorString();
    QStringList colours;
    for (const QRgb colour : image.colorTable())
        colours << QString::asprintf("#%02X%02X%02X", qRed(colour), qGreen(colour), qBlue(colour));
    if (!pngPath.isEmpty() && !image.save(pngPath, "PNG")) return path + "\terror\tcannot write " + pngPath;
    return QStringList{path,
                       "ok",
                       QString::fromLatin1(reader.format()),
                       QString::number(image.width()),
                       QString::number(image.height()),
                       image.format() == QImage::Format_Indexed8 ? "Indexed8" : QString::number(image.format()),
                       QString::number(image.colorCount()),
                       colours.join(','),
                       image.text("tevo:identity")}
        .join('\t');
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == "--formats") {
        for (const QByteArray& format : QImageReader::supportedImageFormats()) printLine(QString::fromLatin1(format));
        printLine("--");
        for (const QByteArray& type : QImageReader::supportedMimeTypes()) printLine(QString::fromLatin1(type));
        return 0;
    }
    bool byContent = false;
    QString pngDir;
    while (!args.isEmpty() && args.first().startsWith("--")) {
        const QString option = args.takeFirst();
        if (option == "--content")
            byContent = true;
        else if (option.startsWith("--png="))
            pngDir = option.mid(6);
    }
    int failed = 0;
    for (int i = 0; i < args.size(); ++i) {
        const QString png = pngDir.isEmpty() ? QString() : pngDir + "/" + QString::number(i) + ".png";
        const QString line = readOne(args[i], byContent, png);
        if (line.contains("\terror\t")) ++failed;
        printLine(line);
    }
    return failed == 0 ? 0 : 2;
}
