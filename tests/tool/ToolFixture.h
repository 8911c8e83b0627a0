#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <ostream>

#include "platform/Value.h"
#include "tests/support/StoreFixture.h"
#include "tool/StoreTool.h"

// Readable texts and values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace stervan {

inline void PrintTo(const Value& v, std::ostream* os) {
    switch (v.kind()) {
        case Value::Kind::Null:
            *os << "Null";
            break;
        case Value::Kind::Integer:
            *os << "Integer(" << std::get<qint64>(v.data()) << ")";
            break;
        case Value::Kind::Real:
            *os << "Real(" << std::get<double>(v.data()) << ")";
            break;
        case Value::Kind::Text:
            *os << "Text(\"" << std::get<QString>(v.data()).toStdString() << "\")";
            break;
        case Value::Kind::Blob:
            *os << "Blob(" << std::get<QByteArray>(v.data()).toHex().toStdString() << ")";
            break;
    }
}

namespace testing {

inline void PrintTo(const ModelRow& r, std::ostream* os) {
    *os << "{";
    stervan::PrintTo(r.index, os);
    *os << ", ";
    stervan::PrintTo(r.name, os);
    *os << ", ";
    stervan::PrintTo(r.path, os);
    *os << ", ";
    stervan::PrintTo(r.district, os);
    *os << "}";
}

inline void PrintTo(const GroupRow& r, std::ostream* os) {
    *os << "{";
    stervan::PrintTo(r.id, os);
    *os << ", ";
    stervan::PrintTo(r.name, os);
    *os << "}";
}

}  // namespace testing

// What one run of the tool gave.
struct ToolRun {
    int status = -1;
    QString out;
    QString err;
};

// Runs the tool in-process, as the executable would with these arguments.
inline ToolRun runTool(const QStringList& arguments) {
    ToolRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.status = tool::runStoreTool(arguments, out, err);
    out.flush();
    err.flush();
    return run;
}

// A temporary folder for the stores and files of one test.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path(const QString& name) const { return dir_.filePath(name); }

    // A store file made by the fixture builder, not by the tool.
    QString makeStore(const testing::StoreSpec& spec,
                      const QString& name = QStringLiteral("Stervan.mdb")) const {
        const QString file = path(name);
        QDir().mkpath(QFileInfo(file).absolutePath());
        testing::buildStore(file, spec);
        return file;
    }

    QTemporaryDir dir_;
};

}  // namespace stervan
