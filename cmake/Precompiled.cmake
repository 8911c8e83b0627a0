# Precompiled headers for the project's own targets. Most of a source's
# compile time here is the parse of the standard library's, Qt's and
# GoogleTest's headers; a target of several sources parses them once.
#
# stervan_precompile_headers() walks every target defined so far and gives
# each library and program of four or more C++ sources a precompiled header
# of what it links: the standard library and Qt Core always, Qt Gui, Widgets
# and GoogleTest where the target links them (directly or through a
# library of ours). Nothing is added that the target could not include
# itself, so the layers still show as include and link errors.
#
# Targets that would precompile the same headers share one precompiled
# header, made by a small object library of its own that links just those
# libraries (so its flags and definitions are theirs). One header is some
# 150 to 250 MB; one per target filled a CI machine's disk. Qt Test stays
# out: it defines QT_TESTCASE_BUILDDIR as each target's own folder, which no
# shared header could match.
option(STERVAN_PCH "Precompile the common headers of each target" ON)

set(_stervan_pch_std <algorithm> <functional> <map> <memory> <optional> <string> <string_view>
                     <utility> <vector>)
set(_stervan_pch_Qt6::Core <QtCore/QByteArray> <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo>
                           <QtCore/QHash> <QtCore/QList> <QtCore/QObject> <QtCore/QString>
                           <QtCore/QStringList>)
set(_stervan_pch_Qt6::Gui <QtGui/QFont> <QtGui/QFontMetricsF> <QtGui/QImage>)
set(_stervan_pch_Qt6::Widgets <QtWidgets/QApplication> <QtWidgets/QComboBox> <QtWidgets/QLabel>
                              <QtWidgets/QLineEdit> <QtWidgets/QListWidget> <QtWidgets/QMessageBox>
                              <QtWidgets/QPushButton> <QtWidgets/QWidget>)
set(_stervan_pch_GTest::gtest <gtest/gtest.h>)
set(_stervan_pch_GTest::gtest_main <gtest/gtest.h>)
set(_stervan_pch_GTest::gmock <gmock/gmock.h>)

# Every target defined in DIR and below.
function(_stervan_targets_in dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        _stervan_targets_in(${subdir} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The libraries TARGET links, through our own libraries' public links too.
function(_stervan_links_of target out)
    set(seen)
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue current)
        if(current IN_LIST seen OR NOT TARGET ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(type ${current} TYPE)
        set(links)
        if(NOT type STREQUAL "INTERFACE_LIBRARY" AND current STREQUAL target)
            get_target_property(links ${current} LINK_LIBRARIES)
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        foreach(link IN LISTS links interface)
            if(link AND NOT link MATCHES "NOTFOUND$" AND NOT link MATCHES "^\\$<")
                list(APPEND queue ${link})
            endif()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(stervan_precompile_headers)
    if(NOT STERVAN_PCH)
        return()
    endif()
    _stervan_targets_in(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
            continue()
        endif()
        get_target_property(imported ${target} IMPORTED)
        if(imported)
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        list(FILTER sources INCLUDE REGEX "\\.cpp$")
        list(LENGTH sources count)
        if(count LESS 4)
            continue()
        endif()
        _stervan_links_of(${target} links)
        if(NOT "Qt6::Core" IN_LIST links)
            continue()
        endif()
        set(headers ${_stervan_pch_std})
        foreach(link IN LISTS links)
            if(DEFINED _stervan_pch_${link})
                list(APPEND headers ${_stervan_pch_${link}})
            endif()
        endforeach()
        list(REMOVE_DUPLICATES headers)
        list(SORT headers)
        string(SHA1 key "${headers}")
        string(SUBSTRING ${key} 0 10 key)
        set(holder stervan_pch_${key})
        if(NOT TARGET ${holder})
            set(empty ${PROJECT_BINARY_DIR}/pch/${holder}.cpp)
            file(WRITE ${empty} "// The precompiled header's own translation unit.\n")
            add_library(${holder} OBJECT ${empty})
            set_target_properties(${holder} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
            set(external)
            foreach(link IN LISTS links)
                if(DEFINED _stervan_pch_${link})
                    list(APPEND external ${link})
                endif()
            endforeach()
            target_link_libraries(${holder} PRIVATE ${external})
            target_precompile_headers(${holder} PRIVATE ${headers})
        endif()
        target_precompile_headers(${target} REUSE_FROM ${holder})
    endforeach()
endfunction()
