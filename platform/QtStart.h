#pragma once

namespace stervan {

// Called by each program's main before its application object is made: Qt is
// kept from reading anything from the program's own folder, which users of a
// shared suite may write (they write the store there). No qt.conf or qt6.conf
// there is read (the programs carry their own, which names no folder, so Qt's
// built-in folders hold), and on Linux no plugin is loaded from there or from
// its subfolders (platforms/, imageformats/, styles/, ...): plugins come from
// Qt's own plugin folder and from QT_PLUGIN_PATH only. On Windows the plugins
// and DLLs beside the program are the ones it ships, and its folder's rights
// keep them the administrators'.
void keepQtOutOfTheProgramFolder();

}  // namespace stervan
