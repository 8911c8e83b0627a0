// Writes the program's icon files from its XPM text: stervan-16.png and
// stervan-32.png for the desktop install, stervan.ico for the Windows
// executable. Usage: make_icon OUTPUT_FOLDER

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <cstdio>
#include <vector>

#include "editor/StervanIcon.h"

namespace {

QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return bytes;
}

void appendLe16(QByteArray& out, quint16 v) {
    const quint16 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

void appendLe32(QByteArray& out, quint32 v) {
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

// An ICO file whose entries hold PNG data: a 6-byte header, one 16-byte entry
// per image, then the images.
QByteArray icoBytes(const std::vector<std::pair<int, QByteArray>>& images) {
    QByteArray out;
    appendLe16(out, 0);  // reserved
    appendLe16(out, 1);  // type: icon
    appendLe16(out, static_cast<quint16>(images.size()));
    quint32 offset = 6 + 16 * static_cast<quint32>(images.size());
    for (const auto& [size, png] : images) {
        out.append(static_cast<char>(size));  // width
        out.append(static_cast<char>(size));  // height
        out.append('\0');                     // colours in a palette: none
        out.append('\0');                     // reserved
        appendLe16(out, 1);                   // planes
        appendLe16(out, 32);                  // bits per pixel
        appendLe32(out, static_cast<quint32>(png.size()));
        appendLe32(out, offset);
        offset += static_cast<quint32>(png.size());
    }
    for (const auto& image : images) out.append(image.second);
    return out;
}

bool writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "make_icon: cannot write %s: %s\n", qPrintable(name),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));

    std::vector<std::pair<int, QByteArray>> images;
    for (int size : {16, 32}) {
        const QImage image = stervan::stervanIconImage(size);
        const QByteArray png = pngBytes(image);
        if (image.width() != size || image.height() != size || png.isEmpty()) {
            std::fprintf(stderr, "make_icon: the %dx%d icon does not load from its XPM text\n",
                         size, size);
            return 1;
        }
        if (!writeFile(folder.filePath(QStringLiteral("stervan-%1.png").arg(size)), png)) return 1;
        images.emplace_back(size, png);
    }
    // The menu entry's sizes for the icon theme, each drawn at its size.
    for (int size : {48, 64, 128, 256}) {
        const QByteArray png = pngBytes(stervan::stervanMenuIconImage(size));
        if (png.isEmpty() ||
            !writeFile(folder.filePath(QStringLiteral("stervan-%1.png").arg(size)), png)) {
            return 1;
        }
    }
    return writeFile(folder.filePath(QStringLiteral("stervan.ico")), icoBytes(images)) ? 0 : 1;
}
