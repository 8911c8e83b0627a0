/*
 * Records in one locked file how far a conversion has come, and does the renames that put new
 * stores in place or the originals back. begin writes the list of files, markReady and markUndo
 * each append a state, and find rebuilds both after a stopped run. The state only moves from
 * Writing to Ready to Undo. putInPlace and putBack work out from the names that exist which steps
 * are already done, so either can be called again after a kill. The marker's open QFile holds the
 * lock for as long as the marker is in use.
 */
#include "tool/MigrationMarker.h"

#include <QFile>

#include "platform/DatabaseFile.h"
#include "platform/FileMoves.h"
#include "platform/FileSystem.h"
#include "store/StoreFiles.h"
#include "tool/ToolFailure.h"
#include "tool/ToolSupport.h"

namespace stervan::tool {

namespace {

// The marker's text: a first line for whoever finds it, one line a file, then
// a line for each state past the first. A line counts only when it is whole
// (a kill in the middle of appending one leaves the state before it).
const char kMarkerName[] = "Stervan.mdb.migrating";
// find compares this text byte for byte, so after any change to it the markers already on disk are
// refused.
const char kHeading[] =
    "A conversion of this suite's Jet files by stervan-store migrate is under way or was "
    "stopped. Run stervan-store migrate on this folder to finish it.";
const char kFileWord[] = "file";
const char kReadyLine[] = "ready";
const char kUndoLine[] = "undo";

// The only files a migration converts, relative to the application folder.
QStringList convertibleFiles() {
    // begin does not check its names against this list, so a name outside it would be written and
    // then refused by find.
    return {QLatin1String(store::kStoreName), QLatin1String(store::kDefaultFolderName) + u'/' +
                                                  QLatin1String(store::kDefaultCopyName)};
}

// One file's line: the target, the new store and the kept original.
QString fileLine(const ConvertedFile& f) {
    // The extra 1 drops the slash: with the folder "C:/suite" (8 characters), "C:/suite/a.mdb.jet"
    // becomes "a.mdb.jet".
    const auto relative = [&](const QString& name) { return name.mid(f.folder.size() + 1); };
    // find builds this line again and requires an exact match, so the format and the suffixes of
    // fresh() and kept() are part of the marker's format.
    return QStringLiteral("%1\t%2\t%3\t%4")
        .arg(QLatin1String(kFileWord), f.relative, relative(f.fresh()), relative(f.kept()));
}

// `reason` is a reference so that callers can pass the string which the call in `failed` fills: it
// is read only in the body, after all arguments are evaluated, in whatever order that happens.
void failIf(bool failed, const QString& what, const QString& reason) {
    if (failed) throw ToolFailure(QStringLiteral("%1: %2").arg(what, reason));
}

// Syncing a file's content does not make its name durable; a created, renamed or removed name
// needs its folder synced too.
void syncFolderOf(const QString& file) {
    QString reason;
    failIf(!syncFolder(folderOf(file), &reason),
           QStringLiteral("cannot make the names in %1 durable").arg(shown(folderOf(file))),
           reason);
}

}  // namespace

QString ConvertedFile::target() const { return folder + u'/' + relative; }
// Both this name and kept() lie beside the target, so the moves stay within one folder. For
// "a.mdb" they are "a.mdb.converting" and "a.mdb.jet".
QString ConvertedFile::fresh() const { return target() + QStringLiteral(".converting"); }
QString ConvertedFile::journal() const { return journalOf(fresh()); }
QString ConvertedFile::kept() const { return target() + QStringLiteral(".jet"); }

QString MigrationMarker::fileName(const QString& appFolder) {
    return appFolder + u'/' + QLatin1String(kMarkerName);
}

// Gives nullopt when there is no marker, throws for one that is foreign or held by another run,
// and otherwise returns it locked, with its files and state.
std::optional<MigrationMarker> MigrationMarker::find(const QString& appFolder) {
    const QString name = fileName(appFolder);
    if (!entryExists(name)) return std::nullopt;
    const auto notOurs = [&](const QString& why) {
        return ToolFailure(QStringLiteral("%1 is not a marker this tool wrote (%2), so the "
                                          "conversion it would tell of cannot be finished; "
                                          "nothing was changed. Remove it if no conversion is "
                                          "under way, and run again")
                               .arg(shown(name), why));
    };
    if (!fileStatus(name).isFile) throw notOurs(QStringLiteral("it is not a regular file"));
    MigrationMarker marker;
    marker.folder_ = appFolder;
    marker.file_ = std::make_unique<QFile>();
    QString reason;
    if (!openFile(*marker.file_, name, QIODevice::ReadWrite, &reason)) {
        throw ToolFailure(QStringLiteral("cannot open %1: %2").arg(shown(name), reason));
    }
    // Locked before reading, so that the state read is not one that another run is still changing.
    if (!lockFile(*marker.file_)) {
        throw ToolFailure(QStringLiteral("another stervan-store migrate is converting this suite "
                                         "now (it holds %1); nothing was changed. Let it finish, "
                                         "then run again")
                              .arg(shown(name)));
    }
    const QByteArray bytes = marker.file_->read(64 * 1024);
    // split gives at least one piece even for an empty file, so removeLast always has something to
    // take. "ready" cut off as "rea" is dropped here and the state stays Writing.
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();  // what follows the last newline: empty, or a line not yet whole
    // A marker killed while its first line was written names no file yet:
    // nothing else was made.
    if (lines.isEmpty() && QByteArrayView(kHeading).startsWith(bytes)) return marker;
    // No whole line at this point means the bytes are not even the beginning of the heading.
    if (lines.isEmpty() || lines.first() != kHeading)
        throw notOurs(QStringLiteral("its first line"));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        // A state line out of turn, such as a second "ready" or an "undo" before it, falls through
        // to the file branch and is refused there.
        if (line == QLatin1String(kReadyLine) && marker.state_ == MarkerState::Writing &&
            !marker.files_.empty()) {
            marker.state_ = MarkerState::Ready;
        } else if (line == QLatin1String(kUndoLine) && marker.state_ == MarkerState::Ready) {
            marker.state_ = MarkerState::Undo;
        } else {
            // A file line, only among the files a migration converts and with
            // exactly the names it gives them.
            const QString relative = line.section(u'\t', 1, 1);
            const ConvertedFile f{appFolder, relative};
            if (marker.state_ != MarkerState::Writing || !convertibleFiles().contains(relative) ||
                line != fileLine(f)) {
                throw notOurs(QStringLiteral("line %1").arg(i + 1));
            }
            marker.files_.push_back(f);
        }
    }
    return marker;
}

// Returns only once the marker's content and its name are both synced, so later steps can rely on
// finding it after a kill.
MigrationMarker MigrationMarker::begin(const QString& appFolder, const QStringList& relativeNames,
                                       const MigrationSteps& steps) {
    MigrationMarker marker;
    marker.folder_ = appFolder;
    QByteArray text = QByteArray(kHeading) + '\n';
    for (const QString& relative : relativeNames) {
        marker.files_.push_back({appFolder, relative});
        text += fileLine(marker.files_.back()).toUtf8() + '\n';
    }
    const QString name = fileName(appFolder);
    steps.before(QStringLiteral("write the marker %1").arg(shown(name)));
    marker.file_ = std::make_unique<QFile>();
    QFile& file = *marker.file_;
    QString reason;
    const QString what = QStringLiteral("cannot write the marker %1").arg(shown(name));
    // NewOnly makes creation fail when the name exists, so of two runs starting together only one
    // gets the marker.
    if (!openFile(file, name, QIODevice::ReadWrite | QIODevice::NewOnly, &reason)) {
        // Made since this run looked for a marker: another run's.
        if (entryExists(name)) {
            throw ToolFailure(QStringLiteral("another stervan-store migrate began converting this "
                                             "suite meanwhile (it made %1); nothing was changed. "
                                             "Let it finish, then run again")
                                  .arg(shown(name)));
        }
        failIf(true, what, reason);
    }
    // Setting the reason also keeps the write below from being tried.
    if (!lockFile(file)) reason = QStringLiteral("another process holds it");
    const bool written =
        reason.isEmpty() && file.write(text) == text.size() && syncFile(file, &reason);
    if (!written && reason.isEmpty()) reason = file.errorString();
    QString ignored;  // the failure told is the write's
    if (!written) removeHeldFile(file, name, &ignored);
    failIf(!written, what, reason);
    syncFolderOf(name);
    return marker;
}

// The line is on disk before state_ changes, so the object never claims a state that a later find
// could miss. On failure state_ stays as it was.
void MigrationMarker::append(const char* line, MarkerState state, const MigrationSteps& steps) {
    const QString name = fileName(folder_);
    steps.before(QStringLiteral("mark %1 %2").arg(shown(name), QLatin1String(line)));
    QFile& file = *file_;
    QString reason;
    const QString what = QStringLiteral("cannot write the marker %1").arg(shown(name));
    // The newline is what makes the line count when find reads it.
    const QByteArray bytes = QByteArray(line) + '\n';
    const bool written =
        file.seek(file.size()) && file.write(bytes) == bytes.size() && syncFile(file, &reason);
    if (!written && reason.isEmpty()) reason = file.errorString();
    failIf(!written, what, reason);
    state_ = state;
}

// To be called once, while Writing and with at least one file listed; append does not check this,
// but find refuses the line otherwise.
void MigrationMarker::markReady(const MigrationSteps& steps) {
    append(kReadyLine, MarkerState::Ready, steps);
}

// Valid only after markReady, since find refuses an "undo" that follows no "ready".
void MigrationMarker::markUndo(const MigrationSteps& steps) {
    append(kUndoLine, MarkerState::Undo, steps);
}

// Belongs at the very end: without the marker, find has nothing from which to finish a stopped
// conversion.
void MigrationMarker::remove(const MigrationSteps& steps) {
    const QString name = fileName(folder_);
    steps.before(QStringLiteral("remove the marker %1").arg(shown(name)));
    QString reason;
    failIf(!removeHeldFile(*file_, name, &reason),
           QStringLiteral("cannot remove the marker %1").arg(shown(name)), reason);
    syncFolderOf(name);
}

// Takes the existence of fresh() as the only sign of work to do and does not test whether that
// store is whole, so the caller must have finished writing it.
void putInPlace(const ConvertedFile& f, const MigrationSteps& steps) {
    if (!entryExists(f.fresh())) return;  // in place already
    QString reason;
    // The original gets its second name first, because the move below replaces whatever the
    // target's name holds. After a kill between the two steps kept() exists and is the original,
    // so a repeated call goes straight to the move.
    if (!entryExists(f.kept())) {
        steps.before(QStringLiteral("keep %1 as %2").arg(shown(f.target()), shown(f.kept())));
        failIf(!keepAs(f.target(), f.kept(), &reason),
               QStringLiteral("cannot keep %1 as %2").arg(shown(f.target()), shown(f.kept())),
               reason);
    } else if (entryExists(f.target()) && !sameFile(f.target(), f.kept())) {
        // Another program made a file of the kept name meanwhile.
        throw ToolFailure(QStringLiteral("cannot keep %1 as %2: that name is taken by another "
                                         "file, which is never overwritten")
                              .arg(shown(f.target()), shown(f.kept())));
    }
    steps.before(QStringLiteral("put %1 in place of %2").arg(shown(f.fresh()), shown(f.target())));
    failIf(!moveOver(f.fresh(), f.target(), &reason),
           QStringLiteral("cannot put the new store in place of %1").arg(shown(f.target())),
           reason);
}

// Returns false when the original could not be restored or its extra name removed, and drops the
// reason; a failure to remove the new store throws instead.
bool putBack(const ConvertedFile& f, const MigrationSteps& steps) {
    QString reason;
    if (entryExists(f.kept())) {
        // putInPlace moves the new store away only after keeping the original, so kept() without
        // fresh() means the swap was completed.
        const bool swapped = !entryExists(f.fresh());
        if (!swapped && entryExists(f.target())) {
            // The kept name is a second link of the original, still at its
            // name; a file of the kept name that is another is not ours.
            if (sameFile(f.target(), f.kept())) {
                steps.before(QStringLiteral("remove %1").arg(shown(f.kept())));
                // Returning here leaves fresh() where it is, so a repeated call takes this same
                // branch.
                if (!removeFile(f.kept(), &reason)) return false;
            }
        } else {
            // Reached after a completed swap, where this replaces the new store, or when the
            // target's name is missing and kept() is the name left to restore from.
            steps.before(
                QStringLiteral("put %1 back as %2").arg(shown(f.kept()), shown(f.target())));
            if (!moveOver(f.kept(), f.target(), &reason)) return false;
        }
    }
    // Comes last because a missing fresh() is read above as a completed swap. Without a kept()
    // this is the only step, as the target was not yet touched.
    removeFresh(f, steps);
    return true;
}

void removeFresh(const ConvertedFile& f, const MigrationSteps& steps) {
    // The journal goes first: a kill in between leaves fresh() in place, so the file still counts
    // as not swapped. Names already gone are skipped, which lets the removal be repeated.
    for (const QString& name : {f.journal(), f.fresh()}) {
        if (!entryExists(name)) continue;
        steps.before(QStringLiteral("remove %1").arg(shown(name)));
        QString reason;
        failIf(!removeMadeFile(name, &reason), QStringLiteral("cannot remove %1").arg(shown(name)),
               reason);
    }
}

// putInPlace and putBack do not sync their renames, so this must follow them, and come before the
// marker is removed. Two files in one folder merely sync it twice.
void syncFolders(const std::vector<ConvertedFile>& files) {
    for (const ConvertedFile& f : files) syncFolderOf(f.target());
}

}  // namespace stervan::tool
