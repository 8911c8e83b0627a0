# The Windows zip, stervan-windows-<version>.zip: the program and the tool with
# every DLL they load, so that it runs unpacked into any folder: the Qt DLLs,
# the platform plugin (and the native widget style), the mingw runtime, and
# the README with the documents it links (docs/).
set(_qt_dlls Qt6::Core Qt6::Gui Qt6::Widgets)
foreach(_dll IN LISTS _qt_dlls)
    install(FILES $<TARGET_FILE:${_dll}> DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
        DESTINATION ${CMAKE_INSTALL_BINDIR}/platforms)
if(TARGET Qt6::QWindowsVistaStylePlugin)
    install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>
            DESTINATION ${CMAKE_INSTALL_BINDIR}/styles)
endif()

# The compiler's runtime, from the compiler's own folders.
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                    OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
        message(FATAL_ERROR "The compiler's runtime DLL ${_dll} is not found (${_path})")
    endif()
    install(FILES ${_path} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_BINDIR})
file(GLOB _docs ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${_docs} DESTINATION ${CMAKE_INSTALL_BINDIR}/docs)

# The licences of everything shipped beside the programs, in licences/: Qt
# (built from Debian's qt6-base source, with the libraries it bundles: zlib,
# pcre2, freetype, harfbuzz, libpng, libjpeg), the compiler's runtime
# (libstdc++ and libgcc under the GCC Runtime Library Exception), mingw-w64's
# winpthreads, and SQLite compiled into the programs. The texts are the
# Debian packages' own copyright files from this machine, which name every
# file's licence, with the full texts they refer to.
set(_licences ${CMAKE_BINARY_DIR}/licences)
file(MAKE_DIRECTORY ${_licences})
set(_licence_sources
    "Qt.txt=/usr/share/doc/libqt6core6/copyright"
    "GCC-runtime.txt=/usr/share/doc/gcc-mingw-w64-base/copyright"
    "mingw-w64-winpthreads.txt=/usr/share/doc/mingw-w64-x86-64-dev/copyright"
    "LGPL-3.txt=/usr/share/common-licenses/LGPL-3"
    "GPL-3.txt=/usr/share/common-licenses/GPL-3"
    "GPL-2.txt=/usr/share/common-licenses/GPL-2")
foreach(_entry IN LISTS _licence_sources)
    string(REGEX MATCH "^([^=]+)=(.+)$" _ "${_entry}")
    if(NOT EXISTS "${CMAKE_MATCH_2}")
        message(FATAL_ERROR "The licence text ${CMAKE_MATCH_2} (for ${CMAKE_MATCH_1} in the zip) "
                            "is not on this machine: its Debian package is not installed")
    endif()
    configure_file(${CMAKE_MATCH_2} ${_licences}/${CMAKE_MATCH_1} COPYONLY)
endforeach()
file(WRITE ${_licences}/SQLite.txt
     "SQLite, compiled into stervan.exe and stervan-store.exe, is in the public domain:\n\n"
     "The author disclaims copyright to this source code. In place of a legal notice,\n"
     "here is a blessing:\n\n"
     "    May you do good and not evil.\n"
     "    May you find forgiveness for yourself and forgive others.\n"
     "    May you share freely, never taking more than you give.\n")
file(WRITE ${_licences}/README.txt
     "The licences of the files shipped with Stervan\n\n"
     "stervan.exe, stervan-store.exe: ${STERVAN_COPYRIGHT}\n"
     "  They have SQLite compiled in: SQLite.txt.\n"
     "Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, platforms/, styles/: Qt 6, under the\n"
     "  GNU LGPL version 3 (LGPL-3.txt, which adds to GPL-3.txt); Qt.txt names the\n"
     "  licence of every part, the libraries built into the DLLs among them.\n"
     "libstdc++-6.dll, libgcc_s_seh-1.dll: GCC's runtime, GNU GPL version 3 with the\n"
     "  GCC Runtime Library Exception: GCC-runtime.txt, GPL-3.txt.\n"
     "libwinpthread-1.dll: mingw-w64's winpthreads (MIT and BSD terms):\n"
     "  mingw-w64-winpthreads.txt.\n")
install(DIRECTORY ${_licences}/ DESTINATION ${CMAKE_INSTALL_BINDIR}/licences)

# Every program file installed is stripped (about half the size); the build
# keeps its own programs whole, and our two name their debug files beside them
# in the build folder.
install(CODE "
    foreach(_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
        if(NOT _file MATCHES [[\\.(exe|dll)$]])
            continue()
        endif()
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all \"\${_file}\"
                        RESULT_VARIABLE _failed)
        if(_failed)
            message(FATAL_ERROR \"Stripping \${_file} failed\")
        endif()
    endforeach()
    foreach(_program \"$<TARGET_FILE:stervan>\" \"$<TARGET_FILE:stervan-store>\")
        get_filename_component(_name \"\${_program}\" NAME)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --add-gnu-debuglink=\${_program}.debug
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${_name}\"
                        RESULT_VARIABLE _failed)
        if(_failed)
            message(FATAL_ERROR \"Naming the debug file of \${_name} failed\")
        endif()
    endforeach()
")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME stervan)
set(CPACK_PACKAGE_FILE_NAME stervan-windows-${PROJECT_VERSION})
# The files at the zip's top level: unpacked into the application folder, the
# program lands beside Stervan.mdb.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
