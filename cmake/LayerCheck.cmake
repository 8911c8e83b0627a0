# The layers the build holds: run by the build (target stervan_layer_check),
# it fails when a source includes a header of a layer above its own, or when
# a source above the database engine reaches SQLite itself.
#
#   cmake -DSTERVAN_SOURCE_DIR=<the source root> [-DSTAMP=<file>] -P LayerCheck.cmake
#
# A layer is a folder of the source root; platform/ holds three libraries,
# told apart by file name. What each may include besides its own headers:
#
#   files (platform's file helpers)  nothing
#   engine (the database engine)     files
#   services (what the window uses)  files
#   store                            engine, files
#   jet                              files
#   editor                           store, engine, files, services
#   tool                             store, jet, engine, files, services
#
# bench/ and tests/ may include anything. <sqlite3.h>, sqlite3_* and SQLITE_*
# belong to the engine alone: store/, jet/, editor/ and tool/ name none of
# them (comments included), nor the names of SQLite's side files ("-journal",
# "-wal", "-shm" as texts), its header's "SQLite format 3" or PRAGMA.

cmake_minimum_required(VERSION 3.25)

if(NOT STERVAN_SOURCE_DIR)
    message(FATAL_ERROR "LayerCheck.cmake: give -DSTERVAN_SOURCE_DIR")
endif()

set(files_headers Failure FileKind FileLookup FileMoves FileSystem NativePaths Processes QtStart
    StandardStream SystemNames WindowsApi)
set(services_headers Platform CommonDialog ProcessMemory QtPlatform ReportWatch)

# The layer of the source file `path` (relative to the root) into `out`, or
# empty when the file is in no checked layer.
function(layer_of path out)
    set(layer "")
    if(path MATCHES "^platform/([^/]+)\\.(h|cpp)$")
        set(stem ${CMAKE_MATCH_1})
        if(stem IN_LIST files_headers)
            set(layer files)
        elseif(stem IN_LIST services_headers)
            set(layer services)
        else()
            set(layer engine)
        endif()
    elseif(path MATCHES "^(store|jet|editor|tool)/")
        set(layer ${CMAKE_MATCH_1})
    endif()
    set(${out} ${layer} PARENT_SCOPE)
endfunction()

set(allowed_files "")
set(allowed_engine files)
set(allowed_services files)
set(allowed_store engine files)
set(allowed_jet files)
set(allowed_editor store engine files services)
set(allowed_tool store jet engine files services)

file(GLOB_RECURSE sources RELATIVE ${STERVAN_SOURCE_DIR}
     ${STERVAN_SOURCE_DIR}/platform/*.h ${STERVAN_SOURCE_DIR}/platform/*.cpp
     ${STERVAN_SOURCE_DIR}/store/*.h ${STERVAN_SOURCE_DIR}/store/*.cpp
     ${STERVAN_SOURCE_DIR}/jet/*.h ${STERVAN_SOURCE_DIR}/jet/*.cpp
     ${STERVAN_SOURCE_DIR}/editor/*.h ${STERVAN_SOURCE_DIR}/editor/*.cpp
     ${STERVAN_SOURCE_DIR}/tool/*.h ${STERVAN_SOURCE_DIR}/tool/*.cpp)
list(SORT sources)

set(faults "")
foreach(source IN LISTS sources)
    layer_of(${source} layer)
    if(NOT layer)
        continue()
    endif()
    get_filename_component(folder ${source} DIRECTORY)
    file(STRINGS ${STERVAN_SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
        # Read as the compiler reads it: beside the file first, then from the root.
        if(EXISTS ${STERVAN_SOURCE_DIR}/${folder}/${included})
            file(RELATIVE_PATH target ${STERVAN_SOURCE_DIR}
                 ${STERVAN_SOURCE_DIR}/${folder}/${included})
        else()
            set(target ${included})
        endif()
        layer_of(${target} target_layer)
        if(NOT target_layer OR target_layer STREQUAL layer)
            continue()
        endif()
        if(NOT target_layer IN_LIST allowed_${layer})
            if(allowed_${layer})
                list(JOIN allowed_${layer} ", " may)
                set(may "only ${may}")
            else()
                set(may "no other layer")
            endif()
            list(APPEND faults
                 "${source} (${layer}) includes \"${included}\" (${target_layer}): ${layer} may include ${may}")
        endif()
    endforeach()
    if(layer MATCHES "^(store|jet|editor|tool)$")
        file(READ ${STERVAN_SOURCE_DIR}/${source} text)
        string(REGEX MATCH "<sqlite3\\.h>|sqlite3_[A-Za-z0-9_]*|SQLITE_[A-Za-z0-9_]*" named "${text}")
        if(named)
            list(APPEND faults
                 "${source} (${layer}) names ${named}: SQLite is reached through the engine (platform/) alone")
        endif()
        # The files SQLite keeps beside a database, its header and its
        # PRAGMAs are the engine's too (platform/DatabaseFile.h).
        string(REGEX MATCH "\"-(journal|wal|shm)\"|PRAGMA|SQLite format 3" named "${text}")
        if(named)
            list(APPEND faults
                 "${source} (${layer}) names ${named}: a database's side files, header and PRAGMAs are the engine's (platform/DatabaseFile.h)")
        endif()
    endif()
endforeach()

if(faults)
    list(JOIN faults "\n  " told)
    message(FATAL_ERROR "A source runs across the layers:\n  ${told}")
endif()
if(STAMP)
    file(TOUCH ${STAMP})
endif()
