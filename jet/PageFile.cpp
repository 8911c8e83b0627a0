#include "jet/PageFile.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/FileKind.h"
#include "platform/FileSystem.h"
#include "platform/SystemNames.h"

namespace stervan::jet {

void rc4(const uchar* key, int keyLength, uchar* data, qsizetype n) {
    uchar s[256];
    for (int i = 0; i < 256; ++i) s[i] = uchar(i);
    int j = 0;
    for (int i = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % keyLength]) & 0xff;
        std::swap(s[i], s[j]);
    }
    int a = 0;
    int b = 0;
    for (qsizetype k = 0; k < n; ++k) {
        a = (a + 1) & 0xff;
        b = (b + s[a]) & 0xff;
        std::swap(s[a], s[b]);
        data[k] ^= s[(s[a] + s[b]) & 0xff];
    }
}

PageFile::PageFile(QByteArray bytes, const QString& file) : bytes_(std::move(bytes)) {
    readHeader(file);
    owners_.assign(pageCount_, 0);
    for (quint32 n = 1; n < pageCount_; ++n) {
        const ByteView p(pageStart(n), f_.pageSize, n);
        if (p.u8(page::kTypeAt) == kDataPage) owners_[n] = p.u32(page::kOwnerAt);
    }
}

void PageFile::need(quint64 number, const QString& whose) const {
    if (number == 0 || number >= pageCount_) {
        damaged(QStringLiteral("%1 names page %2, and the file has pages 1 to %3 only (it may "
                               "have been cut short)")
                    .arg(whose)
                    .arg(number)
                    .arg(pageCount_ - 1));
    }
}

ByteView PageFile::page(quint32 number, const QString& whose) const {
    need(number, whose);
    return ByteView(pageStart(number), f_.pageSize, number);
}

void PageFile::decrypt(quint32 key) {
    uchar* data = reinterpret_cast<uchar*>(bytes_.data());  // a copy only when the bytes are shared
    for (quint32 n = 1; n < pageCount_; ++n) {
        const quint32 k = key ^ n;
        const uchar pageKey[4] = {uchar(k), uchar(k >> 8), uchar(k >> 16), uchar(k >> 24)};
        rc4(pageKey, 4, data + qsizetype(n) * f_.pageSize, f_.pageSize);
    }
    pages_ = data;
}

void PageFile::readHeader(const QString& file) {
    const QString theFile = QStringLiteral("the file");
    const ByteView all(reinterpret_cast<const uchar*>(bytes_.constData()), bytes_.size(), &theFile);
    if (all.size() < header::kShortest) {
        damaged(QStringLiteral("it is %1 bytes long, too short for a Jet database: it was cut "
                               "short")
                    .arg(all.size()));
    }
    const QByteArray magic(reinterpret_cast<const char*>(all.data()) + header::kMagicAt,
                           header::kMagicLength);
    const quint32 version = all.u32(header::kVersionAt);
    if (magic == "Standard ACE DB" || version >= 2) {
        throw JetError(QStringLiteral("Cannot read %1: it is a database of a later format than "
                                      "Jet 4 (ACE), which this tool does not read; nothing was "
                                      "converted")
                           .arg(shownName(file)));
    }
    if (magic != "Standard Jet DB") damaged(QStringLiteral("it is not a Jet database file"));
    f_ = version == 0 ? kJet3 : kJet4;
    if (all.size() < 3 * f_.pageSize) {
        damaged(QStringLiteral("it is %1 bytes long, too short for a Jet %2 database of "
                               "%3-byte pages: it was cut short")
                    .arg(all.size())
                    .arg(f_.version)
                    .arg(f_.pageSize));
    }
    pages_ = all.data();
    pageCount_ = quint32(std::min<qsizetype>(all.size() / f_.pageSize, 0xffffff));

    // Part of the header is masked with a fixed key.
    QByteArray head(reinterpret_cast<const char*>(all.data()), int(f_.pageSize));
    rc4(header::kMaskKey, 4, reinterpret_cast<uchar*>(head.data()) + header::kMaskedAt,
        f_.headerMaskLength);
    const ByteView h(reinterpret_cast<const uchar*>(head.constData()), head.size(), 0u);
    headerCodePage_ = h.u16(header::kCodePageAt);
    const quint32 pageKey = h.u32(header::kPageKeyAt);

    // The password, masked again in Jet 4 by the creation date's whole part.
    const ByteView password = h.sub(header::kPasswordAt, f_.passwordLength);
    QByteArray clear(reinterpret_cast<const char*>(password.data()), int(password.size()));
    if (f_.version == 4) {
        double created = 0;
        const quint64 bits = h.u64(header::kCreatedAt);
        std::memcpy(&created, &bits, sizeof created);
        const double whole = std::floor(created);
        const qint32 day = std::isfinite(whole) && std::fabs(whole) < 2e9 ? qint32(whole) : 0;
        const quint32 mask = quint32(day);
        for (int i = 0; i < clear.size(); ++i)
            clear[i] = char(clear[i] ^ char(mask >> (8 * (i % 4))));
    }
    hasPassword_ = clear.count('\0') != clear.size();
    if (pageKey != 0) decrypt(pageKey);
}

// The file's bytes, read once, after the checks that give a clear message.
QByteArray readFileBytes(const QString& name) {
    const FileStatus info = fileStatus(name);
    const QString file = shownName(name);
    if (!info.exists) throw JetError(QStringLiteral("Cannot read %1: it does not exist").arg(file));
    if (!info.isFile) {
        throw JetError(QStringLiteral("Cannot read %1: it is not a regular file").arg(file));
    }
    if (!isJetDatabaseFile(name)) {
        throw JetError(QStringLiteral("Cannot read %1: it is not a Jet database file").arg(file));
    }
    QFile f;
    QString reason;
    if (!openFile(f, name, QIODevice::ReadOnly, &reason)) {
        throw JetError(QStringLiteral("Cannot read %1: %2").arg(file, reason));
    }
    // Read in one piece into a buffer of the file's size, not grown as it
    // comes: no copy of the file is held beside another. A file that changes
    // meanwhile is read as far as that size goes; one cut short is found so
    // by the reader.
    const qint64 size = f.size();
    if (size < 0 || size > std::numeric_limits<qsizetype>::max() / 2) {
        throw JetError(QStringLiteral("Cannot read %1: it is too large to read").arg(file));
    }
    QByteArray bytes;
    try {
        bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        throw JetError(QStringLiteral("Cannot read the Jet file %1: there is not memory enough "
                                      "to read it")
                           .arg(file));
    }
    qsizetype got = 0;
    while (got < bytes.size()) {
        const qint64 n = f.read(bytes.data() + got, bytes.size() - got);
        if (n < 0) throw JetError(QStringLiteral("Cannot read %1: %2").arg(file, f.errorString()));
        if (n == 0) break;
        got += qsizetype(n);
    }
    bytes.truncate(got);
    return bytes;
}

}  // namespace stervan::jet
