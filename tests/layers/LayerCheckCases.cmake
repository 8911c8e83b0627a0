# Each case: a source tree of two files (the first including or naming what
# the case is about), whether the check must refuse it, and a part of what it
# must say then.
cmake_minimum_required(VERSION 3.25)

set(failed "")

# check_case(name refused told file1 text1 file2 text2)
function(check_case name refused told file1 text1 file2 text2)
    set(root ${WORK}/${name})
    file(REMOVE_RECURSE ${root})
    file(WRITE ${root}/${file1} "${text1}\n")
    file(WRITE ${root}/${file2} "${text2}\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -DSTERVAN_SOURCE_DIR=${root} -P ${LAYER_CHECK}
                    RESULT_VARIABLE status ERROR_VARIABLE said OUTPUT_VARIABLE out)
    string(REGEX REPLACE "[ \t\r\n]+" " " said "${said}")
    if(refused)
        if(status EQUAL 0)
            set(failed "${failed}\n${name}: let through" PARENT_SCOPE)
        elseif(NOT said MATCHES "${told}")
            set(failed "${failed}\n${name}: refused, but did not say \"${told}\": ${said}"
                PARENT_SCOPE)
        endif()
    elseif(NOT status EQUAL 0)
        set(failed "${failed}\n${name}: refused: ${said}" PARENT_SCOPE)
    endif()
endfunction()

check_case(EngineIncludesTheStore TRUE
    "platform/Database.cpp \\(engine\\) includes \"store/Queries.h\" \\(store\\)"
    platform/Database.cpp "#include \"store/Queries.h\""
    store/Queries.h "#pragma once")
check_case(FileHelperIncludesTheEngineBesideIt TRUE
    "platform/SystemNames.cpp \\(files\\) includes \"Database.h\" \\(engine\\): files may include no other layer"
    platform/SystemNames.cpp "#include \"Database.h\""
    platform/Database.h "#pragma once")
check_case(JetIncludesTheEngine TRUE
    "jet/JetReader.cpp \\(jet\\) includes \"platform/Value.h\" \\(engine\\): jet may include only files"
    jet/JetReader.cpp "#include \"platform/Value.h\""
    platform/Value.h "#pragma once")
check_case(StoreIncludesTheWindowsServices TRUE
    "store/Store.cpp \\(store\\) includes \"platform/QtPlatform.h\""
    store/Store.cpp "  #  include \"platform/QtPlatform.h\""
    platform/QtPlatform.h "#pragma once")
check_case(StoreIncludesTheTool TRUE
    "store/Store.cpp \\(store\\) includes \"tool/StoreAccess.h\" \\(tool\\)"
    store/Store.cpp "#include \"tool/StoreAccess.h\""
    tool/StoreAccess.h "#pragma once")
check_case(ToolIncludesSqlite TRUE
    "tool/InitCommand.cpp \\(tool\\) names <sqlite3.h>"
    tool/InitCommand.cpp "#include <sqlite3.h>"
    tool/InitCommand.h "#pragma once")
check_case(StoreNamesASqliteCallInAComment TRUE
    "store/BackupCopy.cpp \\(store\\) names sqlite3_step"
    store/BackupCopy.cpp "// read by sqlite3_step"
    store/BackupCopy.h "#pragma once")
check_case(EditorNamesASqliteCode TRUE
    "editor/Form1.cpp \\(editor\\) names SQLITE_BUSY"
    editor/Form1.cpp "int busy = SQLITE_BUSY;"
    editor/Form1.h "#pragma once")
check_case(StoreNamesASideFile TRUE
    "store/BackupCopy.cpp \\(store\\) names \"-wal\": a database's side files"
    store/BackupCopy.cpp "QString log = store + QStringLiteral(\"-wal\");"
    store/BackupCopy.h "#pragma once")
check_case(ToolRunsAPragma TRUE
    "tool/InitCommand.cpp \\(tool\\) names PRAGMA"
    tool/InitCommand.cpp "db.query(\"PRAGMA journal_mode\");"
    tool/InitCommand.h "#pragma once")
check_case(JetKeepsAJournalOfItsOwn FALSE ""
    jet/PageJournal.cpp "QString name = store + QStringLiteral(\".stervan-journal\");"
    jet/PageJournal.h "#pragma once")
check_case(ToolIncludesEveryLayerBelowIt FALSE ""
    tool/JetCommands.cpp
    "#include \"jet/JetReader.h\"\n#include \"store/Store.h\"\n#include \"platform/Database.h\"\n#include \"platform/QtPlatform.h\""
    store/Store.h "#include \"platform/Database.h\"\n#include \"platform/SystemNames.h\"")
check_case(EngineReachesSqliteAndTheFileHelpers FALSE ""
    platform/Database.cpp "#include <sqlite3.h>\n#include \"SystemNames.h\"\nint ok = SQLITE_OK;"
    platform/SystemNames.h "#include \"platform/Failure.h\"")
check_case(JetTakesTheFileMovesAndStreams FALSE ""
    jet/PageChange.cpp "#include \"platform/FileMoves.h\"\n#include \"platform/StandardStream.h\""
    platform/FileMoves.h "#include \"platform/SystemNames.h\"")
check_case(TestsIncludeAnything FALSE ""
    tests/engine/RawDb.h "#include <sqlite3.h>\n#include \"tool/StoreAccess.h\"\n#include \"store/Store.h\""
    bench/RawStore.cpp "#include \"editor/Form1.h\"\nint ok = SQLITE_OK;")

if(failed)
    message(FATAL_ERROR "The layer check went wrong:${failed}")
endif()
