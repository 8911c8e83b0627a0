#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace stervan {

// File names as the system spells them.
//
// On POSIX a file name is a string of bytes, meant as UTF-8 but not always
// valid UTF-8 (a folder made by a program that wrote Windows-1252, or copied
// from an old disk). Qt reads every such byte as U+FFFD and cannot give the
// name back: the file is then out of reach. Here each byte that is not part of
// a valid UTF-8 sequence is kept as the lone surrogate U+DC80 + (byte - 0x80),
// and written back as that byte, so every name comes back as it was. A valid
// UTF-8 name reads exactly as Qt reads it.
//
// Every name of a file this program opens, lists, removes or starts goes
// through the queries of FileSystem.h and Processes.h, which on POSIX ask the
// system with these bytes. On Windows names are UTF-16 already and the
// queries are Qt's.

// `bytes` read as a name: UTF-8, each byte of an invalid sequence kept as
// U+DC80 + (byte - 0x80).
QString fromSystemName(QByteArrayView bytes);

// The bytes of `name`: U+DC80 to U+DCFF give back their byte, everything else
// is UTF-8 (a lone surrogate of any other value as U+FFFD).
// toSystemName(fromSystemName(b)) == b for every byte string b.
QByteArray toSystemName(const QString& name);

// Whether `name` holds a byte kept by fromSystemName.
bool holdsForeignBytes(const QString& name);

// `name` with each kept byte shown as its Windows-1252 character (0xE9 as
// "é"), as text in the store that is not UTF-8 is shown; otherwise as it is.
QString readableName(const QString& name);

// readableName of `name` with native separators: a name in a message.
QString shownName(const QString& name);

// `bytes` read as Windows-1252: Latin-1, but for the printable characters the
// code page puts at 0x80 to 0x9F (its five unused codes stay control codes).
QString fromWindows1252(QByteArrayView bytes);

}  // namespace stervan
