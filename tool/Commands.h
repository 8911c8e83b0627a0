#pragma once

#include <QStringList>

#include "tool/ToolSupport.h"

namespace stervan::tool {

// The commands of stervan-store, each given the words after its name. Each
// returns its exit status. A failure of the database engine propagates as a
// DbError, one of the tool's own as a ToolFailure; runStoreTool reports both.
int initCommand(const QStringList& words, Io& io);
int listCommand(const QStringList& words, Io& io);
int addModelCommand(const QStringList& words, Io& io);
int importCsvCommand(const QStringList& words, Io& io);
int checkCommand(const QStringList& words, Io& io);
int firstRunCommand(const QStringList& words, Io& io);
int relinkCommand(const QStringList& words, Io& io);
int setPathCommand(const QStringList& words, Io& io);
int renameModelCommand(const QStringList& words, Io& io);
int removeModelCommand(const QStringList& words, Io& io);
int addGroupCommand(const QStringList& words, Io& io);
int renameGroupCommand(const QStringList& words, Io& io);
int diffCommand(const QStringList& words, Io& io);
int revertCommand(const QStringList& words, Io& io);
// Jet conversion.
int migrateCommand(const QStringList& words, Io& io);
int importJetCommand(const QStringList& words, Io& io);

}  // namespace stervan::tool
