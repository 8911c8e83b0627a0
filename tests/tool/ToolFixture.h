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

namespace stervan {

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

// After a command meant to add at most one model to an empty store: its
// status, a part of what it said (its output when it succeeded, else its
// messages), and the store holding no row when `district` is Null, else one
// row in that group position.
inline void expectAddedOne(const ToolRun& run, int status, const char* said, const QString& store,
                           const Value& district) {
    EXPECT_EQ(run.status, status) << run.err.toStdString();
    EXPECT_TRUE((run.status == 0 ? run.out : run.err).contains(QString::fromUtf8(said)))
        << run.out.toStdString() << run.err.toStdString();
    const auto rows = testing::readModels(store);
    if (district.isNull()) {
        EXPECT_TRUE(rows.empty());
    } else {
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].district, district);
    }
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
