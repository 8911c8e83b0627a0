# Who makes the programs and holds their copyright, as the version resource
# and the Linux package's copyright file say it.
set(STERVAN_COMPANY "the Stervan developers")
set(STERVAN_COPYRIGHT "Copyright 2026 the Stervan developers. All rights reserved.")

# A Windows program's papers: a version resource (description, product name,
# maker, copyright, the project's version) and an application manifest, both compiled in from
# cmake/program.rc.in; and a debug file beside the built program
# (NAME.exe.debug) for reading its crashes, since the zip carries it stripped.
function(stervan_windows_program target description)
    set(STERVAN_PROGRAM_NAME ${target})
    set(STERVAN_PROGRAM_FILE ${target}.exe)
    set(STERVAN_PROGRAM_DESCRIPTION "${description}")
    set(STERVAN_PROGRAM_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/program.manifest.in ${STERVAN_PROGRAM_MANIFEST} @ONLY)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-papers.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/program.rc.in ${rc} @ONLY)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${STERVAN_PROGRAM_MANIFEST})
    target_sources(${target} PRIVATE ${rc})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}>
                $<TARGET_FILE:${target}>.debug
        VERBATIM)
endfunction()
