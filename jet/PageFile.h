#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "jet/ByteView.h"
#include "jet/JetFormat.h"

// A Jet file's pages, held in memory: its header read (the version, the code
// page, whether it has a password) and its pages decrypted when the header
// says they are encrypted. Every page is had through page(), checked against
// the file's end.

namespace stervan::jet {

// The RC4 stream the format masks its header and encrypts its pages with, on
// `data` in place.
void rc4(const uchar* key, int keyLength, uchar* data, qsizetype n);

// A Jet file's bytes, read once, after the checks that give a clear message
// (a JetError naming the file).
QByteArray readFileBytes(const QString& name);

class PageFile {
public:
    // Reads the header of the file's bytes (`file` names it in a refusal of
    // a later format); a Damage when they are no Jet 3 or Jet 4 file.
    PageFile(QByteArray bytes, const QString& file);

    const Format& format() const { return f_; }
    quint32 pageCount() const { return pageCount_; }
    int headerCodePage() const { return headerCodePage_; }
    bool hasPassword() const { return hasPassword_; }

    // Page `number`; `whose` names what asked for it when it is past the end.
    ByteView page(quint32 number, const QString& whose) const;
    // A Damage naming `whose` unless page `number` is one of the file's.
    void need(quint64 number, const QString& whose) const;
    // Where page `number`'s bytes begin (it is checked by page()).
    const uchar* pageStart(quint32 number) const {
        return pages_ + qsizetype(number) * f_.pageSize;
    }
    // The table's definition page a data page names as its owner, or 0 for
    // a page of another kind.
    quint32 owner(quint32 number) const { return owners_[number]; }

private:
    void readHeader(const QString& file);
    void decrypt(quint32 key);

    QByteArray bytes_;  // decrypted in place when the header says they are encrypted
    const uchar* pages_ = nullptr;
    quint32 pageCount_ = 0;
    Format f_ = kJet4;
    int headerCodePage_ = 0;
    bool hasPassword_ = false;
    std::vector<quint32> owners_;
};

}  // namespace stervan::jet
