#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <map>
#include <memory>

#include "jet/StoreLock.h"

namespace stervan::jet {

// Changes of a Jet store made all or nothing across a crash, whatever its
// pages hold, and reads of it that never see a change half made.
//
// A change holds the store's write lock (StoreLock.h) from its start to its
// end and keeps the pages it writes in memory. Its commit writes the journal
// (PageJournal.h) of the pages' original bytes and the store's length, syncs
// it and puts it in place (its folder synced), keeps readers out, writes the
// pages and the new length, syncs the store, and removes the journal (its
// folder synced again). A process killed anywhere in that leaves the store
// as it was, or wholly changed with the journal gone, or a journal that the
// next opener rolls back.
//
// Whoever opens the store (for a change or to read it) first looks for a
// journal that no live writer owns: it rolls that one back, saying so, or
// refuses, naming it, when the store or its folder is read-only or the
// journal does not match the store (nothing is written then). A live
// writer's journal is never touched.

struct StoreOptions {
    // How long the locks another program holds are waited for.
    int waitMs = kStoreWaitMs;
    // Where a rollback is told (empty: the process's standard error).
    std::function<void(const QString& text)> notice;
    // Called before each step that writes, syncs, renames or removes a file
    // (a test's hand inside the change: it may hold the process there to have
    // it killed, or throw to make the step fail).
    std::function<void(const QString& step)> beforeStep;
};

// Held while a reader of ours reads the store: no change writes it meanwhile,
// and a change a process left unfinished has been rolled back first. Throws
// StoreChangeError.
class StoreReading {
public:
    explicit StoreReading(const QString& store, const StoreOptions& options = {});
    ~StoreReading();
    StoreReading(const StoreReading&) = delete;
    StoreReading& operator=(const StoreReading&) = delete;

private:
    std::unique_ptr<StoreLock> lock_;
};

// One change of the store, in pages of `pageSize` bytes. What is not
// committed is never written; a commit that fails leaves the store as it
// was (or, when even that fails, its journal, for the next opener). Every
// failure throws StoreChangeError.
class PageChange {
public:
    PageChange(const QString& store, int pageSize, const StoreOptions& options = {});
    ~PageChange();
    PageChange(const PageChange&) = delete;
    PageChange& operator=(const PageChange&) = delete;

    int pageSize() const { return pageSize_; }
    // The store's length as the change has it.
    qint64 length() const { return length_; }

    // Page `number` as the change has it (zeros in a page the change added
    // and has not written).
    QByteArray readPage(quint32 number);

    // Writes a whole page inside the store's length (grow it first with
    // setLength).
    void writePage(quint32 number, QByteArrayView bytes);

    // The store's new length, a whole number of pages: longer (the new pages
    // read as zeros until written) or shorter (pages past it are dropped).
    void setLength(qint64 length);

    // Makes the change durable; the change is over.
    void commit();

    // Forgets the change; the store is left as it was.
    void rollback();

private:
    // How far a commit came: writing its journal (the store untouched),
    // writing the store, or past its journal's removal (the change whole).
    enum class Phase { Journal, Pages, Written };

    void step(const QString& what) const;
    const QByteArray& original(quint32 number);
    QByteArray readStored(quint32 number, qint64 length);
    [[noreturn]] void failCommit(Phase phase, const QString& failure);

    QString store_;
    int pageSize_;
    StoreOptions options_;
    std::unique_ptr<StoreLock> lock_;
    qint64 originalLength_ = 0;
    qint64 length_ = 0;
    std::map<quint32, QByteArray> pages_;      // what the change writes
    std::map<quint32, QByteArray> originals_;  // what those pages held
    bool over_ = false;
};

}  // namespace stervan::jet
