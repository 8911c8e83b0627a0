#pragma once

// Seeded changes of a table's rows, and the model of what the table then
// holds, for the tests that judge the writer from outside: values of every
// kind the writer writes (short and long, compressible and not, characters
// outside the BMP), rows updated, added and deleted.

#include <QString>
#include <algorithm>
#include <map>
#include <random>
#include <string_view>
#include <vector>

#include "jet/CodePages.h"
#include "jet/TableWriter.h"

namespace stervan::testing {

using namespace stervan::jet;

// Values of every kind the writer writes, drawn from `rnd`.
class Values {
public:
    Values(std::mt19937& rnd, int version, int codePage) : rnd_(rnd), version_(version) {
        for (char16_t c = 0x20; c < 0x7f; ++c) alphabet_.push_back(QChar(c));
        if (version == 3) {
            const char16_t* upper = codePageUpperHalf(codePage ? codePage : 1252);
            for (int b = 0; upper && b < 0x80; ++b) {
                if (upper[b] != 0xFFFD && upper[b] >= 0xa0) alphabet_.push_back(QChar(upper[b]));
            }
        } else {
            for (const char16_t c : std::u16string_view(u"éÄßøñЖдΩ日本語Ā"))
                alphabet_.push_back(QChar(c));
        }
    }
    int below(int n) { return int(rnd_() % quint32(n)); }
    QString text(int length) {
        QString s;
        for (int i = 0; i < length; ++i) {
            // Now and then a character outside the BMP (Jet 4), as two units.
            if (version_ == 4 && i + 1 < length && below(40) == 0) {
                s += QString::fromUtf8("\xF0\x9F\x9A\x8C");
                ++i;
                continue;
            }
            s += alphabet_[below(int(alphabet_.size()))];
        }
        return s;
    }
    bool writable(const Column& c) const {
        switch (c.type) {
            case kBool:
            case kByte:
            case kInt:
            case kLong:
            case kFloat:
            case kDouble:
            case kMemo:
                return true;
            case kText:
                return !c.fixed;
            default:
                return false;
        }
    }
    JetValue of(const Column& c) {
        JetValue v;
        if (c.type != kBool && below(10) == 0) return v;
        switch (c.type) {
            case kBool:
                v.kind = JetValue::Kind::Integer;
                v.integer = below(2);
                return v;
            case kByte:
            case kInt:
            case kLong: {
                const qint64 span = c.type == kByte ? 256 : c.type == kInt ? 65536 : 4294967296LL;
                const qint64 low = c.type == kByte ? 0 : -span / 2;
                v.kind = JetValue::Kind::Integer;
                v.integer = low + qint64((quint64(rnd_()) << 32 | rnd_()) % quint64(span));
                return v;
            }
            case kFloat:
            case kDouble:
                v.kind = JetValue::Kind::Real;
                v.real = (below(2000001) - 1000000) / 64.0;
                return v;
            case kText: {
                const int room = version_ == 4 ? c.length / 2 : c.length;
                v.kind = JetValue::Kind::Text;
                v.text = text(below(std::min(room, 60) + 1));
                return v;
            }
            default: {
                static const int lengths[] = {0, 7, 40, 70, 600, 2500, 9000};
                v.kind = JetValue::Kind::Text;
                v.text = text(lengths[below(7)]);
                return v;
            }
        }
    }

private:
    std::mt19937& rnd_;
    int version_;
    std::vector<QChar> alphabet_;
};

// Every row by its pointer, as the file should hold it: the order our
// reader reads them in.
using RowModel = std::map<quint32, std::vector<JetValue>>;

// One change chosen by `values`' generator (a row added, updated or
// deleted), made by `writer` and kept in `model`.
inline void seededChange(TableWriter& writer, Values& values, RowModel& model) {
    const TableDef& def = writer.definition();
    const auto column = [&](const QString& name) -> size_t {
        for (size_t i = 0; i < def.columns.size(); ++i) {
            if (def.columns[i].name == name) return i;
        }
        return 0;
    };
    const auto kept = [&](size_t i, const JetValue& v) {
        JetValue k = v;
        // A Single keeps what a float holds; a Yes/No is never Null.
        if (def.columns[i].type == kFloat && k.kind == JetValue::Kind::Real)
            k.real = double(float(k.real));
        if (def.columns[i].type == kBool && k.kind == JetValue::Kind::Null) {
            k.kind = JetValue::Kind::Integer;
            k.integer = 0;
        }
        return k;
    };
    std::vector<size_t> writable;
    for (size_t i = 0; i < def.columns.size(); ++i) {
        if (values.writable(def.columns[i]) && !writer.autoNumbered(i)) writable.push_back(i);
    }
    const int what = values.below(10);
    if (what < 3 || model.empty()) {
        RowValues row;
        for (size_t i : writable) {
            if (values.below(4) != 0) row[def.columns[i].name] = values.of(def.columns[i]);
        }
        const qint64 number = writer.lastAutoNumber() + 1;
        const quint32 at = writer.add(row);
        std::vector<JetValue>& added = model[at];
        added.assign(def.columns.size(), JetValue{});
        for (size_t i = 0; i < def.columns.size(); ++i) {
            added[i] = kept(i, JetValue{});
            if (!writer.autoNumbered(i)) continue;
            added[i].kind = JetValue::Kind::Integer;
            added[i].integer = number;
        }
        for (const auto& [name, v] : row) added[column(name)] = kept(column(name), v);
        return;
    }
    auto it = model.begin();
    std::advance(it, values.below(int(model.size())));
    if (what < 5) {
        writer.remove(it->first);
        model.erase(it);
        return;
    }
    RowValues row;
    for (size_t i : writable) {
        if (values.below(3) == 0) row[def.columns[i].name] = values.of(def.columns[i]);
    }
    writer.update(it->first, row);
    for (const auto& [name, v] : row) it->second[column(name)] = kept(column(name), v);
}

}  // namespace stervan::testing
