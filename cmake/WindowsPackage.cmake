# The Windows zip, stervan-windows-<version>.zip: the program and the tool with
# every DLL they load, so that it runs unpacked into any folder: the Qt DLLs,
# the platform plugin (and the native widget style), the mingw runtime, and
# the README.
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
