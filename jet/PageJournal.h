#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <optional>
#include <vector>

namespace stervan::jet {

// The rollback journal of a change of the store: what the pages it changes
// held before it, and the store's length, so that a change a killed process
// left half made can be undone. It is a file of this program's own beside the
// store, never one of the names Jet gives its own files.
//
// Its layout (numbers little-endian):
//
//   0  16  "Stervan journal" and 0x1a
//  16   4  the layout's version (1)
//  20   4  the page size
//  24   8  the store's length before the change
//  32   8  the store's length after it
//  40   4  how many pages follow
//  44   4  0
//  48   8  the store's identity: the checksum of every byte of the store
//          before the change that the journal does not hold
//  56   8  the checksum of the pages that follow
//  64   8  the checksum of bytes 0 to 63
//  72      each page: its number (4), its length (4), what it held
//
// A page is journaled from the bytes the store had: a whole page, or less
// when the store ended inside it. Every page of the store that the change
// removes is journaled too. The identity ties the journal to the one file it
// was written for, by what that file holds outside the change rather than by
// its name or its place on the disk: a journal beside another store, or
// beside one changed since by another program, is found out, while a store
// copied with its journal is still recognised.

// The journal's name beside `store`, and the name it is written under until
// it is whole (renamed to its own name only when written and synced, so a
// file of the journal's name is always a journal that was whole).
QString journalName(const QString& store);
QString unfinishedJournalName(const QString& store);

struct JournalPage {
    quint32 number = 0;
    QByteArray original;
};

struct Journal {
    int pageSize = 0;
    qint64 originalLength = 0;
    qint64 newLength = 0;
    quint64 identity = 0;
    std::vector<JournalPage> pages;  // in the order of their numbers, each once
};

QByteArray encodeJournal(const Journal& journal);

// The journal that `bytes` hold, checked through and through (its layout, its
// checksums, every page's number and length); nothing, with `why` set in
// words for the user ("it is cut short"), when they are not a whole journal.
std::optional<Journal> decodeJournal(QByteArrayView bytes, QString* why);

// The store's identity as a journal holds it: the checksum of the bytes of
// `store` below `originalLength` in the pages of `pageSize` bytes that
// `journaled` (ascending) does not name. False, with the system's reason,
// when the store cannot be read; bytes missing at its end count as missing.
bool storeIdentity(QFile& store, qint64 originalLength, int pageSize,
                   const std::vector<quint32>& journaled, quint64* identity, QString* reason);

}  // namespace stervan::jet
