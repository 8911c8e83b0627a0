/*
 * Changes a store of fixed-size pages so that a change cut off midway can be undone from a journal
 * of the original pages. A PageChange takes the write lock when built, collects new pages and the
 * originals they replace in memory, and touches the store only in commit, after the journal is
 * durable under its final name. Removing the journal is what makes the change count. A journal
 * found with nobody holding the write lock marks an unfinished change, and both readers and
 * writers roll it back before going on. The locks tell such a journal from that of a writer still
 * at work.
 */
#include "jet/PageChange.h"

#include <QDeadlineTimer>
#include <QFile>
#include <algorithm>
#include <bit>
#include <stdexcept>
#include <vector>

#include "jet/PageJournal.h"
#include "platform/FileMoves.h"
#include "platform/FileSystem.h"
#include "platform/StandardStream.h"
#include "platform/SystemNames.h"

namespace stervan::jet {

namespace {

using Cause = StoreChangeError::Cause;

// A step that could not be done, in words for the user (what, and why).
struct StepFailed {
    QString text;
};

// The reason is taken by reference on purpose: callers pass the call that fills it as another
// argument of the same call, and the order of evaluation is open. By the time the body reads it,
// it has been filled.
void must(bool done, const QString& what, const QString& reason) {
    if (!done) throw StepFailed{QStringLiteral("%1: %2").arg(what, reason)};
}

QString seconds(int ms) { return QString::number(ms / 1000.0); }

void tell(const StoreOptions& options, const QString& text) {
    if (options.notice) {
        options.notice(text);
        return;
    }
    const std::unique_ptr<QIODevice> err = openStandardStream(stderr);
    err->write((text + u'\n').toUtf8());
}

// How many bytes of page `number` a store of `length` bytes holds.
qint64 bytesOfPage(quint32 number, int pageSize, qint64 length) {
    // With pages of 4096 bytes and a length of 10000, page 1 gives 4096, page 2 gives 10000 - 8192
    // = 1808, and page 3 is clamped to 0. The number is widened before multiplying, so offsets
    // beyond 32 bits do not wrap.
    return std::clamp<qint64>(length - qint64(number) * pageSize, 0, pageSize);
}

bool writeAt(QFile& file, qint64 at, QByteArrayView bytes, QString* reason) {
    // Flushed at once: a later change of the length must find it written.
    if (file.seek(at) && file.write(bytes.data(), bytes.size()) == bytes.size() && file.flush()) {
        return true;
    }
    *reason = file.errorString();
    return false;
}

bool resizeTo(QFile& file, qint64 length, QString* reason) {
    if (file.resize(length)) return true;
    *reason = file.errorString();
    return false;
}

// Being [[noreturn]], this lets rollBack use the decoded journal straight after the test, without
// an else branch.
[[noreturn]] void refuseJournal(const QString& store, const QString& journal, const QString& why) {
    throw StoreChangeError(
        Cause::Journal,
        QStringLiteral("%1 has beside it the journal %2 of a change that did not finish, and the "
                       "journal does not match it (%3); nothing was written. Keep both as they "
                       "are: restore the store from a copy, or remove the journal only if the "
                       "store is known to be whole")
            .arg(shownName(store), shownName(journal), why));
}

[[noreturn]] void refuseReadOnly(const QString& store, const QString& journal, const QString& why) {
    throw StoreChangeError(
        Cause::ReadOnly,
        QStringLiteral("%1 holds a change that did not finish, which must be rolled back from "
                       "its journal %2 before the store is read, and %3; nothing was written. "
                       "Open it once where it may be written, so that the change is rolled back")
            .arg(shownName(store), shownName(journal), why));
}

// Where a rollback cannot write, said before anything is written.
void requireWritable(const QString& store, const QString& journal) {
    if (!storeWritable(store))
        refuseReadOnly(store, journal, QStringLiteral("the file is read-only"));
    // Removing the journal is a change to the folder, so a writable store alone does not suffice
    // for a rollback.
    const QString folder = folderOf(store);
    if (!folderTakesNames(folder)) {
        refuseReadOnly(store, journal,
                       QStringLiteral("its folder %1 is read-only").arg(shownName(folder)));
    }
}

// Rolls back the journal beside the store, whose write lock and readers' lock
// `lock` holds: the journal checked through and through against the store
// first, then every page put back, the length set again, the store synced,
// the journal removed and its folder synced. A kill anywhere leaves the
// journal, which rolls back the same again.
void rollBack(StoreLock& lock, int pageSize, const StoreOptions& options) {
    const QString& store = lock.store();
    const QString journal = journalName(store);
    requireWritable(store, journal);
    if (!fileStatus(journal).isFile) refuseJournal(store, journal, QStringLiteral("it is no file"));
    QFile in;
    QString reason;
    if (!openFile(in, journal, QIODevice::ReadOnly, &reason)) {
        throw StoreChangeError(Cause::System,
                               QStringLiteral("cannot read the journal %1 of %2: %3")
                                   .arg(shownName(journal), shownName(store), reason));
    }
    const QByteArray bytes = in.readAll();
    in.close();
    QString why;
    const std::optional<Journal> found = decodeJournal(bytes, &why);
    if (!found) refuseJournal(store, journal, why);
    const Journal& j = *found;
    // A page size of 0 comes from StoreReading, which is not told one; the journal's own size is
    // then used unchecked against the caller.
    if (pageSize != 0 && j.pageSize != pageSize) {
        refuseJournal(store, journal,
                      QStringLiteral("its pages are of %1 bytes, the store's of %2")
                          .arg(j.pageSize)
                          .arg(pageSize));
    }
    QFile& file = lock.file();
    const qint64 length = file.size();
    // A commit stopped at any step leaves a length between the old and the new one. For a change
    // from 40960 to 32768 bytes, a store of 36864 bytes is accepted and one of 28672 is refused.
    const qint64 shortest = std::min(j.originalLength, j.newLength);
    const qint64 longest = std::max(j.originalLength, j.newLength);
    if (length < shortest || length > longest) {
        refuseJournal(store, journal,
                      QStringLiteral("the store is %1 bytes long, where the change left it "
                                     "between %2 and %3 bytes")
                          .arg(length)
                          .arg(shortest)
                          .arg(longest));
    }
    std::vector<quint32> numbers;
    for (const JournalPage& page : j.pages) numbers.push_back(page.number);
    quint64 identity = 0;
    // The same computation, over the original length, page size and list of page numbers, that
    // commit made before it first touched the store. A different result means the journal does not
    // belong to what lies here.
    if (!storeIdentity(file, j.originalLength, j.pageSize, numbers, &identity, &reason)) {
        throw StoreChangeError(Cause::System,
                               QStringLiteral("cannot read %1: %2").arg(shownName(store), reason));
    }
    if (identity != j.identity) {
        refuseJournal(store, journal,
                      QStringLiteral("it was written for another store, or the store was "
                                     "changed since by another program"));
    }
    const auto step = [&](const QString& what) {
        if (options.beforeStep) options.beforeStep(what);
    };
    try {
        // Pages go back before the length is set. If the change had already cut the store from 10
        // pages to 8, writing pages 8 and 9 back makes it grow again; commit journals removed
        // pages for this. Pages that the change added have no original and go with the cut below.
        for (const JournalPage& page : j.pages) {
            step(QStringLiteral("put back page %1").arg(page.number));
            must(writeAt(file, qint64(page.number) * j.pageSize, page.original, &reason),
                 QStringLiteral("putting back page %1").arg(page.number), reason);
        }
        if (file.size() != j.originalLength) {
            step(QStringLiteral("cut the store back to %1 bytes").arg(j.originalLength));
            must(resizeTo(file, j.originalLength, &reason),
                 QStringLiteral("setting its length back"), reason);
        }
        // The restored pages must be durable before the journal goes, or a crash in between could
        // leave a half-restored store with nothing to repair it from.
        step(QStringLiteral("sync the store"));
        must(syncFile(file, &reason), QStringLiteral("syncing it"), reason);
        step(QStringLiteral("remove the journal"));
        must(removeMadeFile(journal, &reason), QStringLiteral("removing the journal"), reason);
        step(QStringLiteral("sync the folder"));
        must(syncFolder(folderOf(store), &reason), QStringLiteral("syncing its folder"), reason);
    } catch (const StepFailed& failed) {
        throw StoreChangeError(Cause::System,
                               QStringLiteral("cannot roll back the unfinished change of %1 from "
                                              "its journal %2 (%3); the journal stays, and the "
                                              "rollback is made again when the store is next "
                                              "opened")
                                   .arg(shownName(store), shownName(journal), failed.text));
    }
    tell(options, QStringLiteral("%1: rolled back a change that was left unfinished (the program "
                                 "that made it ended before it was whole), from its journal %2: "
                                 "%3 pages put back, the length set back to %4 bytes; the store "
                                 "is as it was before that change")
                      .arg(shownName(store), shownName(journal))
                      .arg(j.pages.size())
                      .arg(j.originalLength));
}

// Clear means that no journal is left, LiveWriter that one was left alone. In both cases the
// callers go round their loops and look at the store afresh.
enum class Settled { Clear, LiveWriter };

// What an opener does about a journal beside the store, with `lock` (open
// for writing, holding no lock): the readers' lock first, so that no reader
// reads what is rolled back, then the write lock without waiting. When that
// is held, the journal is a live writer's and is left alone; otherwise it is
// hot and rolled back. The write lock goes before the readers' lock.
Settled settleJournal(StoreLock& lock, int pageSize, const StoreOptions& options,
                      const QDeadlineTimer& deadline) {
    // Runs on each way out, by return or by exception, and whether or not both locks were
    // obtained.
    struct Release {
        StoreLock& lock;
        ~Release() {
            // If a rollback failed, the journal is still there. A reader let in while this write
            // lock was held would take the journal for a live writer's and read a store that may
            // be half written, so the write lock has to go first.
            lock.releaseWriting();
            lock.letReadersIn();
        }
    } release{lock};
    if (!lock.keepReadersOut(deadline)) {
        throw StoreChangeError(
            Cause::Busy,
            QStringLiteral("%1 is being read or changed by another program, which kept it busy "
                           "for %2 s; nothing was done. Let it finish, then try again")
                .arg(shownName(lock.store()), seconds(options.waitMs)));
    }
    // Looked for again now that readers are out: another opener may have rolled it back during the
    // wait.
    if (!entryExists(journalName(lock.store()))) return Settled::Clear;
    // Waiting here would keep hold of the readers' lock, which a live writer needs itself before
    // its commit can write pages.
    if (!lock.takeWriting(QDeadlineTimer(0))) return Settled::LiveWriter;
    rollBack(lock, pageSize, options);
    return Settled::Clear;
}

void requirePageSize(int pageSize) {
    // A power of two has exactly one bit set: 4096 passes, 3000 does not. The range test comes
    // first, so a negative size never reaches the unsigned cast.
    if (pageSize < 512 || pageSize > 65536 || !std::has_single_bit(unsigned(pageSize))) {
        throw std::invalid_argument(
            "PageChange: the page size is no power of two from 512 to 65536");
    }
}

}  // namespace

StoreReading::StoreReading(const QString& store, const StoreOptions& options)
    : lock_(std::make_unique<StoreLock>(store, false)) {
    const QString journal = journalName(store);
    const QDeadlineTimer deadline(options.waitMs);
    // The first pass tries the lock even when the wait is 0. Later passes stop at the one shared
    // deadline, so journals that keep turning up cannot hold the reader here without end.
    for (bool first = true;; first = false) {
        if ((!first && deadline.hasExpired()) || !lock_->takeReading(deadline)) {
            throw StoreChangeError(
                Cause::Busy,
                QStringLiteral("%1 is being changed by another program, which kept it busy for "
                               "%2 s; it was not read. Let it finish, then try again")
                    .arg(shownName(store), seconds(options.waitMs)));
        }
        // A live writer's journal tells of pages it has not begun to write
        // (it keeps readers out while it writes them): the store is whole.
        if (!entryExists(journal) || lock_->writerElsewhere()) return;
        // The reading lock is given up first, since settleJournal has to shut out readers and this
        // object would be one of them.
        lock_->releaseReading();
        requireWritable(store, journal);
        // The reader's own lock was opened without writing, so the rollback needs a second one. It
        // is destroyed at the end of each pass, before the reading lock is taken again.
        std::unique_ptr<StoreLock> writer;
        try {
            writer = std::make_unique<StoreLock>(store, true);
        } catch (const StoreChangeError& e) {
            // Whatever kept the store from being opened for writing, the caller learns that the
            // pending rollback could not be made, with the first failure's message inside.
            refuseReadOnly(store, journal, e.message());
        }
        settleJournal(*writer, 0, options, deadline);
    }
}

StoreReading::~StoreReading() = default;

PageChange::PageChange(const QString& store, int pageSize, const StoreOptions& options)
    : store_(store), pageSize_(pageSize), options_(options) {
    requirePageSize(pageSize);
    // Store and folder are tested before any lock is taken, so a change that could not be
    // committed is refused at the start and not after the caller has prepared all its pages.
    if (!storeWritable(store)) {
        throw StoreChangeError(
            Cause::ReadOnly,
            QStringLiteral("cannot change %1: the file is read-only").arg(shownName(store)));
    }
    const QString folder = folderOf(store);
    if (!folderTakesNames(folder)) {
        throw StoreChangeError(Cause::ReadOnly,
                               QStringLiteral("cannot change %1: its folder %2, where the "
                                              "change's journal is written, is read-only")
                                   .arg(shownName(store), shownName(folder)));
    }
    lock_ = std::make_unique<StoreLock>(store, true);
    const QDeadlineTimer deadline(options.waitMs);
    // settleJournal gives back both locks, so another program may start a change and die in it
    // before the write lock is taken again. The loop ends only with the lock held and no journal
    // present.
    for (;;) {
        if (!lock_->takeWriting(deadline)) {
            throw StoreChangeError(
                Cause::Busy,
                QStringLiteral("%1 is being changed by another program (waited %2 s); nothing "
                               "was changed. Let it finish, then try again")
                    .arg(shownName(store), seconds(options.waitMs)));
        }
        if (!entryExists(journalName(store))) break;
        // Holding the write lock, this journal is hot; but it is rolled back
        // the way every opener does it, readers kept out first.
        lock_->releaseWriting();
        settleJournal(*lock_, pageSize, options, deadline);
    }
    // A journal a killed change never finished writing: the store was not
    // touched, and the next commit writes a new one.
    const QString unfinished = unfinishedJournalName(store);
    QString ignored;  // a file left there fails the commit's own write, which tells
    // With the write lock held, no other PageChange can be in the middle of writing this file.
    if (entryExists(unfinished)) removeMadeFile(unfinished, &ignored);
    // Taken only now, because a rollback above may have changed the length.
    originalLength_ = length_ = lock_->file().size();
}

PageChange::~PageChange() {
    // A change dropped without a commit leaves the store untouched. A commit sets over_ at its
    // start, so even after a failed one nothing is done here.
    if (!over_) rollback();
}

void PageChange::step(const QString& what) const {
    if (options_.beforeStep) options_.beforeStep(what);
}

QByteArray PageChange::readStored(quint32 number, qint64 length) {
    QFile& file = lock_->file();
    QByteArray bytes;
    if (file.seek(qint64(number) * pageSize_)) bytes = file.read(length);
    // Callers ask only for bytes inside the stored length, so a short read is a failure and not
    // the end of the store.
    if (bytes.size() != length) {
        throw StoreChangeError(Cause::System, QStringLiteral("cannot read page %1 of %2: %3")
                                                  .arg(number)
                                                  .arg(shownName(store_), file.errorString()));
    }
    return bytes;
}

// Loads the page on first use and keeps it. This can wait until the page is needed because the
// store is not written before commit, by which time every page to be journaled has been loaded.
const QByteArray& PageChange::original(quint32 number) {
    auto it = originals_.find(number);
    if (it == originals_.end()) {
        it = originals_
                 .emplace(number,
                          readStored(number, bytesOfPage(number, pageSize_, originalLength_)))
                 .first;
    }
    return it->second;
}

QByteArray PageChange::readPage(quint32 number) {
    const qint64 start = qint64(number) * pageSize_;
    if (over_ || start >= length_) throw std::out_of_range("PageChange::readPage: no such page");
    if (const auto it = pages_.find(number); it != pages_.end()) return it->second;
    // A page not yet rewritten is what the store holds, filled up with zeros. With 4096-byte pages
    // and a store of 10000 bytes lengthened to 12288, page 2 reads 1808 stored bytes and is padded
    // to 4096; page 3 would be refused above.
    QByteArray bytes =
        start < originalLength_
            ? readStored(number, bytesOfPage(number, pageSize_, std::min(originalLength_, length_)))
            : QByteArray();
    bytes.resize(qsizetype(bytesOfPage(number, pageSize_, length_)), '\0');
    return bytes;
}

void PageChange::writePage(quint32 number, QByteArrayView bytes) {
    if (over_) throw std::logic_error("PageChange::writePage: the change is over");
    if (bytes.size() != pageSize_) throw std::invalid_argument("PageChange::writePage: no page");
    // The whole page must fit: at a length of 10000, page 2 would end at 12288 and is refused
    // until setLength has made room for it.
    if ((qint64(number) + 1) * pageSize_ > length_) {
        throw std::out_of_range("PageChange::writePage: past the store's length");
    }
    // Only pages that the store already has need an original; for those beyond its old end,
    // setting the length back undoes them.
    if (qint64(number) * pageSize_ < originalLength_) original(number);
    pages_[number] = bytes.toByteArray();
}

void PageChange::setLength(qint64 length) {
    if (over_) throw std::logic_error("PageChange::setLength: the change is over");
    if (length < 0 || length % pageSize_ != 0) {
        throw std::invalid_argument("PageChange::setLength: not a whole number of pages");
    }
    // Drops the pending pages from the new end on: for 8192 bytes and 4096-byte pages, page 2 and
    // up.
    pages_.erase(pages_.lower_bound(quint32(length / pageSize_)), pages_.end());
    // Pages of the store that an earlier length dropped and this one takes
    // back read as zeros, as new pages do: written so.
    const qint64 kept = std::min(length, originalLength_);
    // A store of 5 pages set to 2 and then to 4 gets zero pages 2 and 3 here; without them
    // readPage would fetch the old contents from the file. Rounding up skips a partial last page,
    // which was never dropped. When a change only shrinks or grows once, the loop does nothing.
    for (qint64 p = (length_ + pageSize_ - 1) / pageSize_; p * pageSize_ < kept; ++p) {
        original(quint32(p));
        pages_[quint32(p)] = QByteArray(pageSize_, '\0');
    }
    length_ = length;
}

void PageChange::rollback() {
    over_ = true;
    pages_.clear();
    originals_.clear();
    lock_.reset();
}

void PageChange::commit() {
    if (over_) throw std::logic_error("PageChange::commit: the change is over");
    // Set before any step, so a commit that throws cannot be tried again on the same object.
    over_ = true;
    if (pages_.empty() && length_ == originalLength_) {
        lock_.reset();
        return;
    }
    // The pages the change removes are journaled as well.
    for (qint64 p = length_ / pageSize_; p * pageSize_ < originalLength_; ++p) original(quint32(p));

    Journal journal{pageSize_, originalLength_, length_, 0, {}};
    std::vector<quint32> numbers;
    for (const auto& [number, bytes] : originals_) {
        journal.pages.push_back({number, bytes});
        numbers.push_back(number);
    }
    QFile& file = lock_->file();
    QString reason;
    // Computed while the store is still unchanged; rollBack repeats it with the same inputs to
    // tell whether the journal belongs to the store.
    if (!storeIdentity(file, originalLength_, pageSize_, numbers, &journal.identity, &reason)) {
        throw StoreChangeError(Cause::System,
                               QStringLiteral("cannot read %1: %2").arg(shownName(store_), reason));
    }
    const QByteArray encoded = encodeJournal(journal);
    const QString journalFile = journalName(store_);
    const QString unfinished = unfinishedJournalName(store_);
    const QString folder = folderOf(store_);

    Phase phase = Phase::Journal;
    try {
        // The journal, whole and durable under its own name, before the
        // store is touched.
        {
            // The inner block closes the file before it is moved, as Windows commonly refuses to
            // rename a file that is still open.
            QFile out;
            step(QStringLiteral("write the journal"));
            must(openFile(out, unfinished, QIODevice::WriteOnly | QIODevice::Truncate, &reason),
                 QStringLiteral("writing its journal %1").arg(shownName(unfinished)), reason);
            if (out.write(encoded) != encoded.size()) reason = out.errorString();
            must(reason.isEmpty(),
                 QStringLiteral("writing its journal %1").arg(shownName(unfinished)), reason);
            step(QStringLiteral("sync the journal"));
            must(syncFile(out, &reason),
                 QStringLiteral("syncing its journal %1").arg(shownName(unfinished)), reason);
        }
        // The final name is given only to a journal already synced, so openers, who look for that
        // name alone, do not meet one cut short by a stopped write.
        step(QStringLiteral("put the journal in place"));
        must(moveOver(unfinished, journalFile, &reason),
             QStringLiteral("naming its journal %1").arg(shownName(journalFile)), reason);
        // The new name must be durable too: a crash after the first page write could otherwise
        // leave a torn store and no journal under the name that openers look for.
        step(QStringLiteral("sync the folder"));
        must(syncFolder(folder, &reason), QStringLiteral("syncing its folder"), reason);
        // Readers may go on until here because the store has not been touched. If they do not
        // finish in time, the phase is still Journal, and the commit is called off with nothing to
        // put back.
        step(QStringLiteral("keep readers out"));
        must(lock_->keepReadersOut(QDeadlineTimer(options_.waitMs)),
             QStringLiteral("waiting for its readers"),
             QStringLiteral("other programs kept reading it for %1 s")
                 .arg(seconds(options_.waitMs)));

        // From here on a failure has to restore pages, not just delete the journal.
        phase = Phase::Pages;
        // Growing comes before the page writes and shrinking after them, which keeps the length
        // within the bounds that rollBack accepts at each step.
        if (length_ > originalLength_) {
            step(QStringLiteral("grow the store to %1 bytes").arg(length_));
            must(resizeTo(file, length_, &reason), QStringLiteral("growing it"), reason);
        }
        for (const auto& [number, bytes] : pages_) {
            step(QStringLiteral("write page %1").arg(number));
            must(writeAt(file, qint64(number) * pageSize_, bytes, &reason),
                 QStringLiteral("writing page %1").arg(number), reason);
        }
        if (length_ < originalLength_) {
            step(QStringLiteral("shrink the store to %1 bytes").arg(length_));
            must(resizeTo(file, length_, &reason), QStringLiteral("shrinking it"), reason);
        }
        // The new pages must be durable before the journal goes, since afterwards nothing could
        // undo a partly written store.
        step(QStringLiteral("sync the store"));
        must(syncFile(file, &reason), QStringLiteral("syncing it"), reason);
        step(QStringLiteral("remove the journal"));
        must(removeMadeFile(journalFile, &reason),
             QStringLiteral("removing its journal %1").arg(shownName(journalFile)), reason);

        // With the journal gone the change stands, so a failure to sync the folder is reported but
        // no longer undone.
        phase = Phase::Written;
        step(QStringLiteral("sync the folder"));
        must(syncFolder(folder, &reason), QStringLiteral("syncing its folder"), reason);
    } catch (const std::exception& e) {
        // A test's hand that made a step fail.
        failCommit(phase, messageOf(e));
    } catch (const StepFailed& failed) {
        failCommit(phase, failed.text);
    }
    // Reached only when all steps passed, because failCommit leaves by an exception on each of its
    // paths.
    lock_.reset();
}

void PageChange::failCommit(Phase phase, const QString& failure) {
    const QString journalFile = journalName(store_);
    const QString unfinished = unfinishedJournalName(store_);
    QString reason;
    if (phase == Phase::Written) {
        lock_.reset();
        throw StoreChangeError(Cause::System,
                               QStringLiteral("the change of %1 is written, but %2: a crash of "
                                              "the system soon could still undo it")
                                   .arg(shownName(store_), failure));
    }
    if (phase == Phase::Pages) {
        // The store may be torn: what was written goes back from the
        // originals kept in memory, as the journal would put it back.
        QFile& file = lock_->file();
        QString undoFailure;
        try {
            // The same order as in rollBack: pages first, which also regrows a store already cut,
            // then the length, then the sync, and the journal last. A failure before the removal
            // leaves the journal for the next opener.
            for (const auto& [number, bytes] : originals_) {
                must(writeAt(file, qint64(number) * pageSize_, bytes, &reason),
                     QStringLiteral("putting back page %1").arg(number), reason);
            }
            must(resizeTo(file, originalLength_, &reason),
                 QStringLiteral("setting its length back"), reason);
            must(syncFile(file, &reason), QStringLiteral("syncing it"), reason);
            must(removeMadeFile(journalFile, &reason),
                 QStringLiteral("removing its journal %1").arg(shownName(journalFile)), reason);
            must(syncFolder(folderOf(store_), &reason), QStringLiteral("syncing its folder"),
                 reason);
        } catch (const StepFailed& failed) {
            undoFailure = failed.text;
        }
        // The lock is released before either message is thrown, so the next opener can take it at
        // once.
        lock_.reset();
        if (!undoFailure.isEmpty()) {
            throw StoreChangeError(
                Cause::System,
                QStringLiteral("cannot change %1: %2. Putting back what was written failed too "
                               "(%3): the journal %4 stays beside the store, and the change is "
                               "rolled back when the store is next opened")
                    .arg(shownName(store_), failure, undoFailure, shownName(journalFile)));
        }
    } else {
        // Nothing of the store was written: the journal, whole or not, goes.
        for (const QString& name : {unfinished, journalFile}) {
            // A failure to remove is let pass: a journal left under its final name would only put
            // back the bytes that the untouched store already holds.
            if (entryExists(name)) removeMadeFile(name, &reason);
        }
        syncFolder(folderOf(store_), &reason);
        lock_.reset();
    }
    throw StoreChangeError(Cause::System,
                           QStringLiteral("cannot change %1: %2; nothing was changed")
                               .arg(shownName(store_), failure));
}

}  // namespace stervan::jet
