#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A check of a Jet file against itself, every table's (the catalog's too):
// its map of pages against the pages that name it as their owner, its rows
// against its definition (their count, their fields), its long values' chains
// (none loops, none shares a row with another), every data page's rows
// against its free-space count, and its indexes against its rows.

namespace stervan::jet {

// Each problem found, a sentence naming the table and the page; none when
// the file holds together. `file` only names it in messages. With
// `exactCounts`, each index's count of distinct keys in the table's
// definition must be right as well (see checkIndexes).
QStringList checkJetBytes(const QByteArray& bytes, const QString& file, bool exactCounts = false);

// The same on a file; a JetError when it cannot be read at all (missing, no
// Jet file, unreadable).
QStringList checkJetFile(const QString& file, bool exactCounts = false);

}  // namespace stervan::jet
