#include "jet/PageJournal.h"

#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cstring>

namespace stervan::jet {

namespace {

constexpr char kMagic[16] = {'S', 't', 'e', 'r', 'v', 'a', 'n', ' ',
                             'j', 'o', 'u', 'r', 'n', 'a', 'l', '\x1a'};
constexpr quint32 kVersion = 1;
constexpr qsizetype kHeaderSize = 72;
constexpr qsizetype kPageHeadSize = 8;
constexpr int kSmallestPage = 512;
constexpr int kLargestPage = 65536;

// A checksum of 64 bits that finds damage (not a defence against forgery):
// eight bytes at a time, each word multiplied in and rotated, the length and
// a final mixing at the end.
class Checksum {
public:
    void add(QByteArrayView bytes) {
        const char* p = bytes.data();
        qsizetype left = bytes.size();
        length_ += quint64(left);
        while (pendingBytes_ != 0 && left > 0) {
            takeByte(uchar(*p++));
            --left;
        }
        for (; left >= 8; p += 8, left -= 8) mix(qFromLittleEndian<quint64>(p));
        while (left-- > 0) takeByte(uchar(*p++));
    }

    quint64 value() const {
        quint64 h = state_;
        if (pendingBytes_ != 0) h = mixed(h, pending_);
        h ^= length_;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 33;
        return h;
    }

private:
    static quint64 mixed(quint64 h, quint64 word) {
        return std::rotl(h ^ (word * 0x9e3779b185ebca87ULL), 31) * 0xc2b2ae3d27d4eb4fULL;
    }
    void mix(quint64 word) { state_ = mixed(state_, word); }
    void takeByte(uchar byte) {
        pending_ |= quint64(byte) << (8 * pendingBytes_);
        if (++pendingBytes_ == 8) {
            mix(pending_);
            pending_ = 0;
            pendingBytes_ = 0;
        }
    }

    quint64 state_ = 0x27d4eb2f165667c5ULL;
    quint64 pending_ = 0;
    int pendingBytes_ = 0;
    quint64 length_ = 0;
};

quint64 checksumOf(QByteArrayView bytes) {
    Checksum sum;
    sum.add(bytes);
    return sum.value();
}

template <typename T>
void put(QByteArray& out, qsizetype at, T value) {
    qToLittleEndian<T>(value, out.data() + at);
}

template <typename T>
T get(QByteArrayView bytes, qsizetype at) {
    return qFromLittleEndian<T>(bytes.data() + at);
}

// How many bytes of page `number` a store of `length` bytes holds.
qint64 bytesOfPage(quint32 number, int pageSize, qint64 length) {
    const qint64 start = qint64(number) * pageSize;
    return std::clamp<qint64>(length - start, 0, pageSize);
}

}  // namespace

QString journalName(const QString& store) { return store + QStringLiteral(".stervan-journal"); }

QString unfinishedJournalName(const QString& store) {
    return journalName(store) + QStringLiteral(".unfinished");
}

QByteArray encodeJournal(const Journal& journal) {
    QByteArray out(kHeaderSize, '\0');
    Checksum body;
    for (const JournalPage& page : journal.pages) {
        char head[kPageHeadSize];
        qToLittleEndian<quint32>(page.number, head);
        qToLittleEndian<quint32>(quint32(page.original.size()), head + 4);
        out.append(head, kPageHeadSize);
        out.append(page.original);
        body.add(QByteArrayView(head, kPageHeadSize));
        body.add(page.original);
    }
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    put<quint32>(out, 16, kVersion);
    put<quint32>(out, 20, quint32(journal.pageSize));
    put<qint64>(out, 24, journal.originalLength);
    put<qint64>(out, 32, journal.newLength);
    put<quint32>(out, 40, quint32(journal.pages.size()));
    put<quint64>(out, 48, journal.identity);
    put<quint64>(out, 56, body.value());
    put<quint64>(out, 64, checksumOf(QByteArrayView(out.constData(), 64)));
    return out;
}

std::optional<Journal> decodeJournal(QByteArrayView bytes, QString* why) {
    const auto refuse = [&](const char* text) {
        *why = QString::fromLatin1(text);
        return std::nullopt;
    };
    // Our magic cut short is our journal cut short.
    const qsizetype head = std::min<qsizetype>(bytes.size(), qsizetype(sizeof kMagic));
    if (head > 0 && std::memcmp(bytes.data(), kMagic, size_t(head)) != 0) {
        return refuse("it is not a journal of this program");
    }
    if (bytes.size() < kHeaderSize) return refuse("it is cut short");
    if (get<quint64>(bytes, 64) != checksumOf(bytes.first(64))) {
        return refuse("its header is damaged");
    }
    if (get<quint32>(bytes, 16) != kVersion) {
        return refuse("it is of a layout this version of the program does not know");
    }
    Journal journal;
    const quint32 pageSize = get<quint32>(bytes, 20);
    journal.originalLength = get<qint64>(bytes, 24);
    journal.newLength = get<qint64>(bytes, 32);
    const quint32 count = get<quint32>(bytes, 40);
    journal.identity = get<quint64>(bytes, 48);
    if (pageSize < kSmallestPage || pageSize > kLargestPage || !std::has_single_bit(pageSize) ||
        journal.originalLength < 0 || journal.newLength < 0 || get<quint32>(bytes, 44) != 0) {
        return refuse("its header is damaged");
    }
    journal.pageSize = int(pageSize);
    // Every page is at least its head and one byte: a count the file cannot
    // hold is refused before anything is sized by it.
    if (qint64(count) > (bytes.size() - kHeaderSize) / (kPageHeadSize + 1)) {
        return refuse("it is cut short");
    }
    journal.pages.reserve(count);
    Checksum body;
    qsizetype at = kHeaderSize;
    for (quint32 i = 0; i < count; ++i) {
        if (bytes.size() - at < kPageHeadSize) return refuse("it is cut short");
        JournalPage page;
        page.number = get<quint32>(bytes, at);
        const quint32 length = get<quint32>(bytes, at + 4);
        if (!journal.pages.empty() && page.number <= journal.pages.back().number) {
            return refuse("a page it holds is damaged");
        }
        if (length == 0 ||
            qint64(length) != bytesOfPage(page.number, journal.pageSize, journal.originalLength)) {
            return refuse("a page it holds is damaged");
        }
        if (bytes.size() - at - kPageHeadSize < qsizetype(length)) return refuse("it is cut short");
        body.add(bytes.sliced(at, kPageHeadSize + length));
        page.original = bytes.sliced(at + kPageHeadSize, length).toByteArray();
        journal.pages.push_back(std::move(page));
        at += kPageHeadSize + length;
    }
    if (body.value() != get<quint64>(bytes, 56)) return refuse("a page it holds is damaged");
    if (at != bytes.size()) return refuse("it holds more than its pages");
    return journal;
}

bool storeIdentity(QFile& store, qint64 originalLength, int pageSize,
                   const std::vector<quint32>& journaled, quint64* identity, QString* reason) {
    Checksum sum;
    auto skip = journaled.begin();
    const qint64 pages = (originalLength + pageSize - 1) / pageSize;
    // Read in runs of pages between the journaled ones.
    constexpr qint64 kRun = 64 * 1024;
    QByteArray buffer;
    qint64 page = 0;
    while (page < pages) {
        while (skip != journaled.end() && qint64(*skip) < page) ++skip;
        if (skip != journaled.end() && qint64(*skip) == page) {
            ++page;
            continue;
        }
        const qint64 end = skip == journaled.end() ? pages : std::min<qint64>(*skip, pages);
        const qint64 from = page * pageSize;
        const qint64 to = std::min(end * pageSize, originalLength);
        if (!store.seek(from)) {
            *reason = store.errorString();
            return false;
        }
        for (qint64 at = from; at < to;) {
            buffer.resize(qsizetype(std::min(kRun, to - at)));
            const qint64 got = store.read(buffer.data(), buffer.size());
            if (got < 0) {
                *reason = store.errorString();
                return false;
            }
            if (got == 0) break;  // the store ends here: what is missing is not summed
            sum.add(QByteArrayView(buffer.constData(), got));
            at += got;
        }
        page = end;
    }
    *identity = sum.value();
    return true;
}

}  // namespace stervan::jet
