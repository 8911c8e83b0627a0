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
