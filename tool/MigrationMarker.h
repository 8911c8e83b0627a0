#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace stervan::tool {

// How a migration of a suite's Jet files stays all or nothing across both
// files, even when the process is killed.
//
// Before it makes any file, the migration writes a marker into the
// application folder naming every file it will make, move or remove. Each new
// store is written beside its target under a fixed name (`<target>.converting`),
// synced, and given the target's owner, group and mode; only when both are
// whole is the marker's state "ready" appended and synced. Then each original
// takes its kept name (`<target>.jet`) and the new store is renamed over the
// target. Last the marker goes.
//
// A run that finds a marker finishes what the killed run began, from the
// state the marker gives and the files it names: "writing" (the new stores
// may be partial) removes the new files and their journals and starts
// afresh; "ready" finishes every swap; "undo" (a failure during the swaps was
// being undone) puts every original back. Each step looks at the files before
// it acts, so a run killed while finishing is finished by the next one. No
// file the marker does not name is ever removed. A run holds a lock on its
// marker from the moment it makes or finds it until it removes it, so a
// second run on the same suite while one is under way refuses at once.

// One file of the suite that is converted: its name relative to the
// application folder ("Stervan.mdb", "Default/Default.mdb") and the names of
// the files the conversion makes beside it.
struct ConvertedFile {
    QString folder;    // the application folder
    QString relative;  // the target, relative to it

    QString target() const;
    QString fresh() const;    // the new store, until it takes the target's name
    QString journal() const;  // the journal SQLite may leave beside the new store
    QString kept() const;     // where the original is kept
};

// Called before each file operation of a migration (a test's hand inside it:
// it may hold the process there to have it killed, or throw).
using StepHook = std::function<void(const QString& step)>;

// The steps, each told to the hook first. Every failure throws ToolFailure.
class MigrationSteps {
public:
    explicit MigrationSteps(StepHook hook) : hook_(std::move(hook)) {}
    void before(const QString& step) const {
        if (hook_) hook_(step);
    }

private:
    StepHook hook_;
};

enum class MarkerState { Writing, Ready, Undo };

class MigrationMarker {
public:
    // The marker of `appFolder`, as a killed migration left it, locked;
    // nothing when there is none. A file of that name that this tool did not
    // write is a failure, and so is a marker a running migration holds.
    static std::optional<MigrationMarker> find(const QString& appFolder);

    // Writes a new marker (never over an existing file) in the "writing"
    // state, naming `files`, and syncs it.
    static MigrationMarker begin(const QString& appFolder, const QStringList& relativeNames,
                                 const MigrationSteps& steps);

    static QString fileName(const QString& appFolder);

    MarkerState state() const { return state_; }
    const std::vector<ConvertedFile>& files() const { return files_; }

    void markReady(const MigrationSteps& steps);
    void markUndo(const MigrationSteps& steps);
    void remove(const MigrationSteps& steps);

private:
    void append(const char* line, MarkerState state, const MigrationSteps& steps);

    QString folder_;
    std::vector<ConvertedFile> files_;
    MarkerState state_ = MarkerState::Writing;
    std::unique_ptr<QFile> file_;  // open and locked until the marker goes
};

// The swap of one file, finished from whatever state a run left it in: the
// original takes its kept name, then the new store takes the target's.
void putInPlace(const ConvertedFile& file, const MigrationSteps& steps);

// The swap undone from whatever state a run left it in: the original back
// at its name, the new store and its journal removed. False when the original
// could not be put back (it is then kept under its kept name).
bool putBack(const ConvertedFile& file, const MigrationSteps& steps);

// Removes the new store and its journal, when there.
void removeFresh(const ConvertedFile& file, const MigrationSteps& steps);

// Makes the names in the folders of `files` durable.
void syncFolders(const std::vector<ConvertedFile>& files);

}  // namespace stervan::tool
