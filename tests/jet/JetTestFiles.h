#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

namespace stervan::testing {

// A suite's store as a Jet file, made by the test-only writer.
inline void writeJet(const QString& file, int version, int models, bool flag = false) {
    QStringList args = {QStringLiteral(STERVAN_JET_WRITER), file, QStringLiteral("--version"),
                        QString::number(version), QStringLiteral("--models"),
                        QString::number(models)};
    if (flag) args << QStringLiteral("--flag");
    QProcess writer;
    writer.start(QStringLiteral("python3"), args);
    ASSERT_TRUE(writer.waitForFinished(60000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
}

}  // namespace stervan::testing
