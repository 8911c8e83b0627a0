#include "platform/FileLookup.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/NativePaths.h"
#include "platform/SystemNames.h"

#include "platform/WindowsApi.h"

namespace stervan {

namespace fs = std::filesystem;

namespace {

bool isSeparator(QChar c) {
    if constexpr (kNativeStyle == PathStyle::Windows) {
        return c == u'\\' || c == u'/';
    }
    return c == u'/';
}

fs::path toFsPath(const QString& path) {
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(toSystemName(path).toStdString());
#endif
}

QString fromFsName(const fs::path& name) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(name.native());
#else
    return fromSystemName(QByteArray::fromStdString(name.native()));
#endif
}

// Hidden (and on Windows system) entries are not seen by the lookup unless
// `seen` asks for them. On Windows this is the entry's own attribute;
// elsewhere it is the leading dot.
bool isHiddenEntry(const fs::path& path, const QString& name, int seen = vbNormal) {
#ifdef Q_OS_WIN
    Q_UNUSED(name);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    DWORD hiding = 0;
    if (!(seen & vbHidden)) hiding |= FILE_ATTRIBUTE_HIDDEN;
    if (!(seen & vbSystem)) hiding |= FILE_ATTRIBUTE_SYSTEM;
    return (attributes & hiding) != 0;
#else
    Q_UNUSED(path);
    return !(seen & vbHidden) && name.startsWith(u'.');
#endif
}

// An ordinary file, after following symbolic links: folders, devices, pipes,
// sockets and dangling links are not.
bool isOrdinaryFile(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && fs::is_regular_file(status);
}

// The name of an existing entry as its folder stores it: on Windows the
// letter case typed may differ, and the lookup answers with the stored name.
QString storedName(const fs::path& path, const QString& typed) {
#ifdef Q_OS_WIN
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW(path.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return typed;
    FindClose(h);
    return QString::fromWCharArray(found.cFileName);
#else
    Q_UNUSED(path);
    return typed;
#endif
}

bool isVisibleOrdinaryFile(const fs::path& path, const QString& name, int seen = vbNormal) {
    return !isHiddenEntry(path, name, seen) && isOrdinaryFile(path);
}

// The order in which the first match is chosen: by name, as the platform
// compares names, with an exact comparison to settle names that differ only
// in letter case.
bool comesBefore(const QString& a, const QString& b) {
    if constexpr (kNameCase == Qt::CaseInsensitive) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        if (folded != 0) return folded < 0;
    }
    return a.compare(b, Qt::CaseSensitive) < 0;
}

bool hasWildcard(const QString& element) {
    return element.contains(u'*') || element.contains(u'?');
}

// The code points of `text`. A surrogate without its partner stays itself
// (toUcs4 would make it U+FFFD), so names that differ there never compare
// equal.
QList<char32_t> codePoints(const QString& text, Qt::CaseSensitivity cs) {
    QList<char32_t> points;
    points.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        points.push_back(cs == Qt::CaseInsensitive ? QChar::toCaseFolded(c) : c);
    }
    return points;
}

}  // namespace

namespace {

// The wildcard rule on code points (see matchesPattern).
bool matchesPoints(const QList<char32_t>& n, const QList<char32_t>& p) {
    constexpr char32_t kStar = U'*';
    constexpr char32_t kAny = U'?';

    // Greedy matching that remembers only the latest "*": on a mismatch the
    // latest "*" takes one more character and matching resumes after it. A
    // later "*" can absorb whatever an earlier one could, so no older choice
    // ever needs revisiting.
    qsizetype i = 0, j = 0;
    qsizetype star = -1, resume = 0;
    while (i < n.size()) {
        if (j < p.size() && p[j] != kStar && (p[j] == kAny || p[j] == n[i])) {
            ++i;
            ++j;
        } else if (j < p.size() && p[j] == kStar) {
            star = j++;
            resume = i;
        } else if (star >= 0) {
            j = star + 1;
            i = ++resume;
        } else {
            return false;
        }
    }
    while (j < p.size() && p[j] == kStar) ++j;
    return j == p.size();
}

// A lookup's path cut into the folder (kept with its final separator, so that
// a root stays a root) and the last element. Only the last element may hold
// wildcards; the folder is taken as written.
struct LookupPath {
    QString folder;
    QString element;
    fs::path dir;
};

LookupPath splitLookup(const QString& pathName) {
    qsizetype cut = pathName.size();
    while (cut > 0 && !isSeparator(pathName[cut - 1])) --cut;
    LookupPath split{pathName.left(cut), pathName.mid(cut), {}};
    if constexpr (kNativeStyle == PathStyle::Windows) {
        // "C:name" names a file in drive C's current folder.
        if (split.folder.isEmpty() && split.element.size() >= 2 && split.element[1] == u':') {
            split.folder = split.element.left(2);
            split.element = split.element.mid(2);
        }
    }
    split.dir = split.folder.isEmpty() ? fs::path(".") : toFsPath(split.folder);
    return split;
}

// An empty path names no file, and neither does one holding a NUL character:
// the system would read the name only up to it, and so look for another file.
bool namesNoFile(const QString& pathName) {
    return pathName.isEmpty() || pathName.contains(QChar(u'\0'));
}

// The answer for a name without wildcards, asked of the system.
QString lookUpName(const LookupPath& split, int seen = vbNormal) {
    const fs::path path = split.dir / toFsPath(split.element);
    return isVisibleOrdinaryFile(path, split.element, seen) ? storedName(path, split.element)
                                                            : QString();
}

// The pattern of the last element; a folder path alone stands for every
// ordinary file in it.
QList<char32_t> patternOf(const LookupPath& split) {
    return codePoints(split.element.isEmpty() ? QStringLiteral("*") : split.element, kNameCase);
}

}  // namespace

QString lookupFailure(const QString& pathName) {
    if (namesNoFile(pathName)) return {};
    const LookupPath split = splitLookup(pathName);
    std::error_code ec;
    fs::path asked = split.dir;
    if (!split.element.isEmpty() && !hasWildcard(split.element)) {
        asked = split.dir / toFsPath(split.element);
        static_cast<void>(fs::status(asked, ec));
    } else {
        fs::directory_iterator it(split.dir, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        }
    }
    // A name that is not there is the lookup's own answer, not a failure.
    if (!ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
        return {};
    }
    QString shown = fromFsName(asked);
    while (shown.size() > 1 && isSeparator(shown.back())) shown.chop(1);
    return QStringLiteral("%1 cannot be read: %2")
        .arg(shownName(shown), QString::fromLocal8Bit(ec.message()));
}

bool matchesPattern(const QString& name, const QString& pattern, Qt::CaseSensitivity cs) {
    return matchesPoints(codePoints(name, cs), codePoints(pattern, cs));
}

QString findFirstFile(const QString& pathName, int attributes) {
    if (namesNoFile(pathName)) return {};
    const LookupPath split = splitLookup(pathName);
    if (!split.element.isEmpty() && !hasWildcard(split.element)) {
        return lookUpName(split, attributes);
    }
    const QList<char32_t> pattern = patternOf(split);

    std::error_code ec;
    fs::directory_iterator it(split.dir, ec);
    if (ec) return {};  // a missing or unreadable folder holds no match
    QString first;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const QString name = fromFsName(path.filename());
        if (!first.isEmpty() && !comesBefore(name, first)) continue;
        if (!matchesPoints(codePoints(name, kNameCase), pattern)) continue;
        if (!isVisibleOrdinaryFile(path, name, attributes)) continue;
        first = name;
    }
    // A folder that cannot be read to its end gives no answer rather than one
    // that depends on how far the listing got.
    if (ec) return {};
    return first;
}

// ---- Many lookups in one run. ----

struct FileLookupCache::Folder {
    struct Entry {
        QString name;
        QList<char32_t> points;  // as names are compared
        fs::path path;
        int ordinary = -1;  // -1 not yet known, else whether a visible ordinary file
    };
    bool readable = false;
    std::vector<Entry> entries;  // in the lookup's order of names
};

FileLookupCache::FileLookupCache() = default;
FileLookupCache::~FileLookupCache() = default;

QString FileLookupCache::findFirstFile(const QString& pathName) {
    if (namesNoFile(pathName)) return {};
    const LookupPath split = splitLookup(pathName);
    // A name without wildcards is one question to the system: no cheaper
    // through a listing.
    if (!split.element.isEmpty() && !hasWildcard(split.element)) return lookUpName(split);

    auto found = folders_.find(split.folder);
    if (found == folders_.end()) {
        auto folder = std::make_unique<Folder>();
        std::error_code ec;
        fs::directory_iterator it(split.dir, ec);
        if (!ec) {
            for (const fs::directory_iterator end; it != end; it.increment(ec)) {
                const fs::path& path = it->path();
                const QString name = fromFsName(path.filename());
                folder->entries.push_back({name, codePoints(name, kNameCase), path, -1});
            }
        }
        // A folder that cannot be read to its end gives no answer.
        folder->readable = !ec;
        if (!folder->readable) folder->entries.clear();
        std::sort(folder->entries.begin(), folder->entries.end(),
                  [](const Folder::Entry& a, const Folder::Entry& b) {
                      return comesBefore(a.name, b.name);
                  });
        found = folders_.emplace(split.folder, std::move(folder)).first;
    }
    Folder& folder = *found->second;
    if (!folder.readable) return {};

    // The first name in order that matches and is a visible ordinary file:
    // the least of them, as findFirstFile chooses.
    const QList<char32_t> pattern = patternOf(split);
    for (Folder::Entry& entry : folder.entries) {
        if (!matchesPoints(entry.points, pattern)) continue;
        if (entry.ordinary < 0) entry.ordinary = isVisibleOrdinaryFile(entry.path, entry.name);
        if (entry.ordinary == 1) return entry.name;
    }
    return {};
}

// ---- Every file under a folder. ----

QStringList filesUnder(const QString& folder, QStringList* unreadable) {
    QStringList files;
    std::error_code ec;
    // A folder below that may not be read is passed over, as the lookup finds
    // nothing in it either.
    fs::recursive_directory_iterator it(toFsPath(folder),
                                        fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        if (unreadable != nullptr) *unreadable << QDir::toNativeSeparators(folder);
        return files;
    }
    for (const fs::recursive_directory_iterator end; it != end;) {
        const fs::path path = it->path();
        const QString name = fromFsName(path.filename());
        std::error_code kind;
        // A symbolic link to a folder is not entered (the iterator never
        // follows one), so a link back up the tree ends nowhere.
        if (it->is_directory(kind) && !it->is_symlink(kind)) {
            if (isHiddenEntry(path, name)) it.disable_recursion_pending();
        } else if (isVisibleOrdinaryFile(path, name)) {
            files << QDir::toNativeSeparators(fromFsName(path));
        }
        it.increment(ec);
        if (ec) {
            // The listing cannot go on past a folder that fails to be read.
            if (unreadable != nullptr) *unreadable << QDir::toNativeSeparators(fromFsName(path));
            break;
        }
    }
    return files;
}

}  // namespace stervan
