#pragma once

#include <QString>
#include <QtGlobal>

// A bounds-checked view of a Jet file's bytes. Every read of the format goes
// through one; a read that falls outside is a Damage, told to the user as a
// JetError naming the file and, where one is to blame, the page.

namespace stervan::jet {

// A file found not to hold what it says: why, for the user.
struct Damage {
    QString why;
};

[[noreturn]] inline void damaged(const QString& why) { throw Damage{why}; }

// Bytes named in a failure by their page ("page 7") or, where they are no
// page's, by a name that outlives the view. The name is made only when a
// failure needs it: a view is made for every row and value.
class ByteView {
public:
    ByteView() = default;
    ByteView(const uchar* data, qsizetype size, quint32 page)
        : data_(data), size_(size), page_(page) {}
    ByteView(const uchar* data, qsizetype size, const QString* name)
        : data_(data), size_(size), name_(name) {}

    qsizetype size() const { return size_; }
    const uchar* data() const { return data_; }
    QString what() const { return name_ ? *name_ : QStringLiteral("page %1").arg(page_); }
    // Other bytes named as these are (a value put together from its pages).
    ByteView alike(const uchar* data, qsizetype size) const {
        ByteView s = *this;
        s.data_ = data;
        s.size_ = size;
        return s;
    }

    void need(qsizetype at, qsizetype n) const {
        if (at < 0 || n < 0 || at > size_ || n > size_ - at) {
            damaged(QStringLiteral("%1 ends before what it is said to hold (%2 byte(s) at %3 of "
                                   "its %4)")
                        .arg(what())
                        .arg(n)
                        .arg(at)
                        .arg(size_));
        }
    }
    quint8 u8(qsizetype at) const {
        need(at, 1);
        return data_[at];
    }
    quint16 u16(qsizetype at) const {
        need(at, 2);
        return quint16(data_[at] | (data_[at + 1] << 8));
    }
    quint32 u32(qsizetype at) const {
        need(at, 4);
        return quint32(data_[at]) | (quint32(data_[at + 1]) << 8) | (quint32(data_[at + 2]) << 16) |
               (quint32(data_[at + 3]) << 24);
    }
    quint64 u64(qsizetype at) const { return u32(at) | (quint64(u32(at + 4)) << 32); }
    ByteView sub(qsizetype at, qsizetype n) const {
        need(at, n);
        return alike(data_ + at, n);
    }

private:
    const uchar* data_ = nullptr;
    qsizetype size_ = 0;
    quint32 page_ = 0;
    const QString* name_ = nullptr;
};

}  // namespace stervan::jet
