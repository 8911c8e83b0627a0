/*
 * Runs the relink command on small stores whose paths have gone stale and checks the exit status,
 * the printed plan and the rows left in the store. Each test creates empty catalog files, builds a
 * store that names some of them, in some tests moves the suite folder, then runs the tool and
 * reads the models back. Paths are mended in two ways: a prefix swap (--from, --to) works on the
 * stored text, and a search (--search) looks for files by name. The order matters: files and store
 * must be in place before a move, and the store's path must be rebuilt after it.
 */
#include <QDir>
#include <QFile>

#include "ToolFixture.h"
#include "platform/NativePaths.h"
#include "platform/WindowsApi.h"

namespace stervan {
namespace {

using testing::ModelRow;

// A suite laid out under "old" (app/Stervan.mdb, catalog files under cats/),
// whose folder can then be moved as a user would move it.
class RelinkTest : public ToolTest {
protected:
    // A file (and its folders) under the test's folder, by a "/" name.
    QString touch(const QString& name) {
        // QFile creates a file but not its folders, so the folders are made first. The file stays
        // empty, since these tests only ask which file a path names.
        const QString file = path(name);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        // EXPECT and not ASSERT: the fatal form returns without a value, which a function
        // returning QString cannot do.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        return file;
    }
    // A name as the editor spells it in the store: native separators.
    QString stored(const QString& name) const { return QDir::toNativeSeparators(path(name)); }

    // The last field of a model picks its group by a number one below the group's own: 0 lists
    // under Cars (1) and 1 under Trucks (2). A number with no match, such as 9, lists under "(no
    // group)".
    QString makeSuite(const std::vector<ModelRow>& models) {
        return makeStore({{{1, "Cars"}, {2, "Trucks"}}, models},
                         QStringLiteral("old/app/Stervan.mdb"));
    }
    void move(const char* from, const char* to) {
        // A fatal failure here leaves only this helper; the calling test runs on.
        ASSERT_TRUE(QDir().rename(path(from), path(to))) << from << " -> " << to;
    }
};

TEST_F(RelinkTest, APrefixRewritesEveryPathUnderItAfterTheSuiteMoved) {
    touch("old/cats/a.cat");
    touch("old/cats/sub/b.cat");
    touch("elsewhere/c.cat");
    makeSuite({{1, "Alpha", stored("old/cats/a.cat"), 0},
               {2, "Beta", stored("old/cats/sub/b.cat"), 1},
               {3, "Gamma", stored("elsewhere/c.cat"), 1},
               // "old" as a name's start, not a folder of it: not under the prefix.
               {4, "Delta", stored("older/d.cat"), 0}});
    // The store travels with the folder, so the path makeSuite returned is stale and is built
    // again below. Alpha and Beta now name files that are gone, while Gamma, outside the suite,
    // still names its file.
    move("old", "new");
    const QString store = path("new/app/Stervan.mdb");
    const QByteArray before = testing::fileBytes(store);

    // The dry run gives the prefix with a trailing separator and the apply without one. Both must
    // pick the same two paths, and the bare "old" must still not match "older".
    ToolRun run =
        runTool({"relink", store, "--from", stored("old") + separator(), "--to", stored("new")});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();  // Delta stays broken
    EXPECT_EQ(testing::fileBytes(store), before) << "a dry run wrote to the store";
    EXPECT_TRUE(run.out.contains(stored("new/cats/sub/b.cat"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Still naming no file")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Delta")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("2 path(s) of")) << run.out.toStdString();

    // The status is 1 although the write succeeds, because it reports that a path still names no
    // file.
    run = runTool({"relink", store, "--from", stored("old"), "--to", stored("new"), "--apply"});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("Wrote 2 new path(s)")) << run.out.toStdString();
    EXPECT_EQ(testing::readModels(store),
              (std::vector<ModelRow>{{1, "Alpha", stored("new/cats/a.cat"), 0},
                                     {2, "Beta", stored("new/cats/sub/b.cat"), 1},
                                     {3, "Gamma", stored("elsewhere/c.cat"), 1},
                                     {4, "Delta", stored("older/d.cat"), 0}}));
    run = runTool({"check", store});
    EXPECT_TRUE(run.out.endsWith("1 of 4 paths name no file\n")) << run.out.toStdString();
}

TEST_F(RelinkTest, ASearchLeavesRelativePathsThatNameTheirFileAndStoresFoundOnesWhole) {
    // Relative paths are read against the suite folder ("old", then "new").
    touch("old/cats/kept.cat");
    touch("old/cats/moved.cat");
    makeSuite({{1, "Kept", "cats/kept.cat", 0},
               {2, "Moved", "cats/moved.cat", 0},
               {3, "Whole", stored("old/cats/kept.cat"), 1},
               {4, "Nowhere", "cats/nowhere.cat", 1}});
    move("old", "new");
    ASSERT_TRUE(QDir().mkpath(path("new/cats/2024")));
    // Moved goes one folder deeper, so its relative path stops resolving even against the new
    // suite folder. Kept's path still resolves there, from cats/kept.cat to new/cats/kept.cat.
    ASSERT_TRUE(QFile::rename(path("new/cats/moved.cat"), path("new/cats/2024/moved.cat")));
    const QString store = path("new/app/Stervan.mdb");

    const ToolRun run = runTool({"relink", store, "--search", path("new"), "--apply"});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("no file named nowhere.cat")) << run.out.toStdString();
    // Only the broken rows with a match change. Moved was relative and is stored whole, Kept keeps
    // its relative text, and Nowhere, with no match, is left as it was.
    EXPECT_EQ(testing::readModels(store),
              (std::vector<ModelRow>{{1, "Kept", "cats/kept.cat", 0},
                                     {2, "Moved", stored("new/cats/2024/moved.cat"), 0},
                                     {3, "Whole", stored("new/cats/kept.cat"), 1},
                                     {4, "Nowhere", "cats/nowhere.cat", 1}}));
}

// The three tables in their order, each model where the listing puts it
// (by group, then name; the rows of no group last), the dry run's tables
// the same as the apply's, and the apply writing exactly the changes shown.
TEST_F(RelinkTest, ThePlanShownIsWhatTheApplyWrites) {
    touch("old/cats/a.cat");
    touch("copy/cats/a.cat");
    touch("old/cats/kept.cat");
    // Each row takes a different way through the plan. Zed and Stray have a file at both the old
    // and the new path, alpha at neither, Kept only at the old one. Far is broken but outside the
    // prefix, and Empty has no path, so it appears in no table and no count.
    const QString store = makeSuite({{1, "Zed", stored("old/cats/a.cat"), 0},
                                     {2, "alpha", stored("old/cats/gone.cat"), 0},
                                     {3, "Kept", stored("old/cats/kept.cat"), 1},
                                     {4, "Far", stored("elsewhere/none.cat"), 1},
                                     {5, "Stray", stored("old/cats/a.cat"), 9},
                                     {6, "Empty", "", 0}});
    const QStringList words{"relink", store, "--from", stored("old"), "--to", stored("copy")};
    const ToolRun dry = runTool(words);
    EXPECT_EQ(dry.status, 1) << dry.err.toStdString();
    const ToolRun apply = runTool(words + QStringList{"--apply"});
    EXPECT_EQ(apply.status, 1) << apply.err.toStdString();
    // Drops the last line, the summary, which differs between a dry run and an apply. Searching
    // from -2 steps over the final newline: "a\nb\n" finds the newline at index 1 and gives "a\n".
    const auto tables = [](const QString& out) { return out.left(out.lastIndexOf("\n", -2) + 1); };
    EXPECT_EQ(tables(dry.out), tables(apply.out));
    // The 3 written are alpha, Zed and Stray; the 2 still broken are alpha and Far; the 1 kept is
    // Kept. So alpha counts twice: its path is rewritten, yet the new one names no file either.
    EXPECT_TRUE(apply.out.endsWith("Wrote 3 new path(s) into " + QDir::toNativeSeparators(store) +
                                   "; 2 path(s) still name no file; 1 path(s) kept as they "
                                   "are, their new path naming no file.\n"))
        << apply.out.toStdString();

    // Each line's first two words (the group, the model), table by table.
    QStringList shown;
    for (const QString& line : tables(dry.out).split(u'\n', Qt::SkipEmptyParts)) {
        // Columns are split at two spaces, so "(no group)" and the table titles, with single
        // spaces inside, stay whole. Skipping empty parts makes wider padding count as one gap,
        // and simplified() removes an odd space left over.
        shown << line.section(QStringLiteral("  "), 0, 1, QString::SectionSkipEmpty).simplified();
    }
    // alpha stands before Zed, so names sort without regard to case; by character code "Z" would
    // come first. Stray is last because it has no group, whatever its name.
    EXPECT_EQ(shown, (QStringList{"GROUP MODEL", "Cars alpha", "Cars Zed", "(no group) Stray",
                                  "Kept: the new path names no file (--force rewrites them "
                                  "anyway):",
                                  "GROUP MODEL", "Trucks Kept", "Still naming no file:",
                                  "GROUP MODEL", "Cars alpha", "Trucks Far"}))
        << dry.out.toStdString();
    EXPECT_EQ(testing::readModels(store),
              (std::vector<ModelRow>{{1, "Zed", stored("copy/cats/a.cat"), 0},
                                     {2, "alpha", stored("copy/cats/gone.cat"), 0},
                                     {3, "Kept", stored("old/cats/kept.cat"), 1},
                                     {4, "Far", stored("elsewhere/none.cat"), 1},
                                     {5, "Stray", stored("copy/cats/a.cat"), 9},
                                     {6, "Empty", "", 0}}));
}

// A prefix is text as stored: a relative prefix rewrites relative paths,
// which stay relative (read against the suite folder as before).
TEST_F(RelinkTest, ARelativePrefixRewritesRelativePathsAndKeepsThemRelative) {
    // The file exists only under the new prefix, read against the suite folder "old", so X is
    // broken until its path is rewritten.
    touch("old/catalogs/x.cat");
    const QString rel = QDir::toNativeSeparators("VORLAK Catlog Files/x.cat");
    const QString store = makeSuite({{1, "X", rel, 0}, {2, "Other", "Elsewhere/y.cat", 0}});
    const ToolRun run =
        runTool({"relink", store, "--from", "VORLAK Catlog Files", "--to", "catalogs", "--apply"});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();  // Other stays broken
    const std::vector<ModelRow> rows = testing::readModels(store);
    // Fatal, because the rows are indexed next.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].path, Value(QDir::toNativeSeparators("catalogs/x.cat")));
    EXPECT_EQ(rows[1].path, Value("Elsewhere/y.cat"));
    EXPECT_TRUE(runTool({"check", store}).out.endsWith("1 of 2 paths name no file\n"));
}

TEST_F(RelinkTest, TwoCandidatesOfOneNameAreListedNotGuessed) {
    touch("new/cats/one/twin.cat");
    touch("new/cats/two/twin.cat");
    touch("new/cats/single.cat");
    // A file in a hidden folder is no candidate: the editor's lookup never
    // sees a hidden entry.
    touch("new/cats/.hidden/single.cat");
#ifdef Q_OS_WIN
    // Hidden on Windows is the entry's attribute, not its leading dot.
    ASSERT_TRUE(SetFileAttributesW(stored("new/cats/.hidden").toStdWString().c_str(),
                                   FILE_ATTRIBUTE_HIDDEN));
#endif
    const QString store = makeSuite({{1, "Twin", stored("old/cats/twin.cat"), 0},
                                     {2, "Single", stored("old/cats/single.cat"), 0}});
    // Status 1 comes from Twin alone. One ambiguous name does not hold back the others: Single is
    // written in the same run.
    const ToolRun run = runTool({"relink", store, "--search", path("new"), "--apply"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.contains("2 files of that name")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(stored("new/cats/one/twin.cat"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(stored("new/cats/two/twin.cat"))) << run.out.toStdString();
    EXPECT_EQ(testing::readModels(store),
              (std::vector<ModelRow>{{1, "Twin", stored("old/cats/twin.cat"), 0},
                                     {2, "Single", stored("new/cats/single.cat"), 0}}));
}

TEST_F(RelinkTest, NamesCompareAsTheSystemComparesThemAndAPatternIsKept) {
    touch("new/x/Upper.CAT");
    touch("new/y/hauler40.cat");
    const QString store = makeSuite(
        {{1, "Case", stored("old/upper.cat"), 0}, {2, "Pattern", stored("old/hauler*.cat"), 0}});
    // Where case counts, upper.cat does not match Upper.CAT and stays broken, hence status 1.
    // Where it does not, both rows are mended and the status is 0.
    ASSERT_EQ(runTool({"relink", store, "--search", path("new"), "--apply"}).status,
              kNameCase == Qt::CaseInsensitive ? 0 : 1);
    const std::vector<ModelRow> rows = testing::readModels(store);
    ASSERT_EQ(rows.size(), 2u);
    // A match found without regard to case is stored as the file on disk is spelled, not as the
    // store had it.
    EXPECT_EQ(rows[0].path, Value(kNameCase == Qt::CaseInsensitive ? stored("new/x/Upper.CAT")
                                                                   : stored("old/upper.cat")));
    // The pattern matches hauler40.cat, but only the folder part is replaced: old/hauler*.cat
    // becomes new/y/hauler*.cat, not the name of the file that matched.
    EXPECT_EQ(rows[1].path, Value(stored("new/y/hauler*.cat")));
}

// A slip in --to must not break a path that names its file; --force means it.
struct PrefixCase {
    // Becomes part of the test's name, so it must be unique in the list and hold only letters,
    // digits or underscores.
    const char* name;
    const char* to;  // the new prefix, under the test's folder
    bool force;
    int status;
    const char* stored;  // Alpha's path afterwards, under the test's folder
    // Text the output must contain. A case checks one such piece, so the same command is listed
    // again for each further piece.
    const char* said;
};

class RelinkPrefixTest : public RelinkTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(RelinkPrefixTest, ANewPathThatNamesNoFileIsKeptUnlessForced) {
    const PrefixCase& c = GetParam();
    // The file exists under "old" and "copy" but not under "cpoy", so the choice of c.to alone
    // decides whether the new path names a file.
    touch("old/cats/a.cat");
    touch("copy/cats/a.cat");
    const QString store = makeSuite({{1, "Alpha", stored("old/cats/a.cat"), 0}});
    QStringList words{"relink", store, "--from", stored("old"), "--to", stored(c.to), "--apply"};
    if (c.force) words << "--force";
    const ToolRun run = runTool(words);
    EXPECT_EQ(run.status, c.status) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.said))) << run.out.toStdString();
    EXPECT_EQ(testing::readModels(store),
              (std::vector<ModelRow>{{1, "Alpha", stored(c.stored), 0}}));
}

// A typo ends with status 1 though Alpha's stored path still works: a change was asked for and
// held back. With --force the path is written unchecked, so the status is 0 even though
// cpoy/cats/a.cat does not exist.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelinkPrefixTest,
    ::testing::Values(
        PrefixCase{"Found", "copy", false, 0, "copy/cats/a.cat", "Wrote 1 new path(s)"},
        PrefixCase{"Typo", "cpoy", false, 1, "old/cats/a.cat", "Wrote 0 new path(s)"},
        PrefixCase{"TypoListed", "cpoy", false, 1, "old/cats/a.cat",
                   "Kept: the new path names no file"},
        PrefixCase{"TypoCounted", "cpoy", false, 1, "old/cats/a.cat", "1 path(s) kept as they are"},
        PrefixCase{"TypoForced", "cpoy", true, 0, "cpoy/cats/a.cat", "no path was looked up"}),
    [](const ::testing::TestParamInfo<PrefixCase>& info) { return std::string(info.param.name); });

// A relative FOLDER is read where the tool runs, and what it finds is stored
// so that the editor and check find it from anywhere.
class RelinkRelativeSearchTest : public RelinkTest,
                                 public ::testing::WithParamInterface<const char*> {
protected:
    // The working folder belongs to the whole process, so it is put back here too, for a test that
    // ends early at a fatal check. Otherwise later tests would start in this test's folder.
    void TearDown() override { QDir::setCurrent(before_); }
    // Read while the fixture is being built, before the test body can change the folder.
    QString before_ = QDir::currentPath();
};

TEST_P(RelinkRelativeSearchTest, FoundFilesAreStoredWhole) {
    touch("new/x/only.cat");
    const QString store = makeSuite({{1, "Only", stored("gone/only.cat"), 0}});
    // From here the store and the search folder are both given relative to the test's folder.
    ASSERT_TRUE(QDir::setCurrent(path(".")));
    const ToolRun run =
        runTool({"relink", "old/app/Stervan.mdb", "--search", GetParam(), "--apply"});
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("0 path(s) still name no file")) << run.out.toStdString();
    // The stored path is the same for all three spellings of the folder: absolute, with no "." or
    // ".." left from "./new/../new/x".
    EXPECT_EQ(testing::readModels(store),
              (std::vector<ModelRow>{{1, "Only", stored("new/x/only.cat"), 0}}));
    // Going back before the check proves the point: a path stored relative to the search's folder
    // would not be found from here.
    QDir::setCurrent(before_);
    EXPECT_EQ(runTool({"check", store}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Folders, RelinkRelativeSearchTest,
                         ::testing::Values(".", "new", "./new/../new/x"));

TEST_F(RelinkTest, UsageFaultsWriteNothing) {
    const QString store = makeSuite({{1, "A", stored("old/a.cat"), 0}});
    const QByteArray before = testing::fileBytes(store);
    // In order: neither way of mending chosen, --from without --to, a search folder that does not
    // exist, both ways at once, and --force with a search, where it has no meaning.
    for (const QStringList& words :
         {QStringList{"relink", store}, QStringList{"relink", store, "--from", "/a"},
          QStringList{"relink", store, "--search", path("none"), "--apply"},
          QStringList{"relink", store, "--search", path("."), "--from", "/a", "--to", "/b"},
          QStringList{"relink", store, "--search", path("."), "--force"}}) {
        const ToolRun run = runTool(words);
        // Status 2 marks a command that could not be carried out, apart from 1, which a completed
        // run gives when paths stay broken or are kept.
        EXPECT_EQ(run.status, 2) << words.join(' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty());
    }
    // Compared as bytes after all the runs, so even a rewrite that left the same rows could show
    // up.
    EXPECT_EQ(testing::fileBytes(store), before);
}

}  // namespace
}  // namespace stervan
