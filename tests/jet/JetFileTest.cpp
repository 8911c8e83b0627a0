// The reader's streaming form, JetFile, on the Jet files the writer makes at
// build time: the rows it gives are those readJetFile reads, each time it is
// asked, even when the sink keeps them; a damaged file fails with a JetError
// naming it once the rows before the damage are given; what the sink throws
// comes through as it is.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "jet/JetReader.h"
#include "tests/jet/JetTestFiles.h"

namespace stervan::testing {
namespace {

using jet::JetContents;
using jet::JetFile;
using jet::JetValue;

using TableRows = std::vector<std::vector<std::vector<JetValue>>>;  // per table

jet::JetRequest storeRequest(const QString& file) {
    jet::JetRequest r;
    r.file = file;
    r.tables = {{"Category", {"ID", "name"}},
                {"Stervan", {"Index", "Name", "Path", "District"}},
                {"trace", {"firstflag"}}};
    return r;
}

TableRows rowsOf(const JetContents& contents) {
    TableRows rows;
    for (const jet::JetTable& t : contents.tables) rows.push_back(t.rows);
    return rows;
}

// Every row the file gives, each kept as a copy: the reader is left to use
// the room of its values again, which must not change the copies.
TableRows streamed(JetFile& file) {
    TableRows rows(file.contents().tables.size());
    file.readRows(
        [&](size_t table, std::vector<JetValue>& values) { rows.at(table).push_back(values); });
    return rows;
}

QString copyOf(const QString& fixture, const QString& to, qsizetype cut) {
    QFile in(fixture);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    QFile out(to);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(bytes.size() - cut));
    return to;
}

TEST(JetFileTest, GivesTheRowsReadJetFileReadsEachTimeItIsAsked) {
    for (const QString& fixture : {jetStoreFixture(), jetDefaultCopyFixture()}) {
        SCOPED_TRACE(fixture.toStdString());
        const jet::JetRequest request = storeRequest(fixture);
        const JetContents whole = jet::readJetFile(request);
        ASSERT_EQ(whole.tables.size(), 3u);
        ASSERT_FALSE(whole.tables[1].rows.empty());
        JetFile file(request);
        for (const jet::JetTable& t : file.contents().tables) EXPECT_TRUE(t.rows.empty());
        EXPECT_EQ(file.contents().userTables, whole.userTables);
        EXPECT_EQ(file.contents().version, whole.version);
        EXPECT_EQ(streamed(file), rowsOf(whole));
        EXPECT_EQ(streamed(file), rowsOf(whole));
        EXPECT_EQ(file.contents().notes, whole.notes);
    }
}

TEST(JetFileTest, ADamagedFileFailsNamingItAfterTheRowsBeforeTheDamage) {
    // Cut by its last page, the file's structure is whole and a table's map
    // names a page it no longer has.
    QTemporaryDir dir;
    const QString cut = copyOf(jetStoreFixture(), dir.filePath("cut.mdb"), 4096);
    const TableRows whole = rowsOf(jet::readJetFile(storeRequest(jetStoreFixture())));
    JetFile file(storeRequest(cut));
    TableRows given(3);
    try {
        file.readRows([&](size_t table, std::vector<JetValue>& values) {
            given.at(table).push_back(values);
        });
        FAIL() << "the rows of a cut file were read whole";
    } catch (const jet::JetError& e) {
        EXPECT_TRUE(e.message().contains("cut.mdb")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("page")) << e.message().toStdString();
    }
    for (size_t t = 0; t < 3; ++t) {
        ASSERT_LE(given[t].size(), whole[t].size());
        EXPECT_TRUE(std::equal(given[t].begin(), given[t].end(), whole[t].begin()));
    }
}

TEST(JetFileTest, WhatTheSinkThrowsComesThroughAsItIs) {
    const jet::JetRequest request = storeRequest(jetStoreFixture());
    JetFile file(request);
    int models = 0;
    EXPECT_THROW(file.readRows([&](size_t table, std::vector<JetValue>&) {
        if (table == 1 && ++models == 5) throw std::out_of_range("the sink's own");
    }),
                 std::out_of_range);
    EXPECT_EQ(models, 5);
    EXPECT_EQ(streamed(file), rowsOf(jet::readJetFile(request)));
}

}  // namespace
}  // namespace stervan::testing
