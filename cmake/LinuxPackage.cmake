# The Linux package (scripts/package.sh): a .deb and a .tar.gz holding the same
# files: the programs in the application folder /opt/suite/bin, links to them
# in /usr/bin, and the manual pages, the menu entry and its icons, the
# AppStream metainfo and the bash completion where the system looks for them.
#
# Those files are the install component "package", left out of a plain
# `cmake --install` (which puts the programs and the menu entry under the
# prefix it is given): a build configured for the package installs as before.
set(package_dir ${PROJECT_SOURCE_DIR}/package)
set(STERVAN_PACKAGE_PREFIX /opt/suite)
set(STERVAN_SYSTEM_DATADIR /usr/share)
set(package_files COMPONENT package EXCLUDE_FROM_ALL)

# Manual pages compressed, as the system keeps them.
set(man_dir ${CMAKE_BINARY_DIR}/man)
# The tool's page is made from its own help (tool/CMakeLists.txt).
set(stervan_page_source ${package_dir}/stervan.1)
set(stervan-store_page_source ${STERVAN_TOOL_DOCS_DIR}/stervan-store.1)
foreach(page stervan stervan-store)
    add_custom_command(
        OUTPUT ${man_dir}/${page}.1.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
        COMMAND gzip -9 -n -c ${${page}_page_source} > ${man_dir}/${page}.1.gz
        DEPENDS ${${page}_page_source}
        VERBATIM)
    list(APPEND man_pages ${man_dir}/${page}.1.gz)
endforeach()
add_custom_target(stervan_man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${STERVAN_SYSTEM_DATADIR}/man/man1 ${package_files})
install(FILES ${package_dir}/io.stervan.Stervan.metainfo.xml
        DESTINATION ${STERVAN_SYSTEM_DATADIR}/metainfo ${package_files})
install(FILES ${STERVAN_TOOL_DOCS_DIR}/stervan-store.bash
        DESTINATION ${STERVAN_SYSTEM_DATADIR}/bash-completion/completions
        RENAME stervan-store ${package_files})
install(FILES ${package_dir}/lintian-overrides
        DESTINATION ${STERVAN_SYSTEM_DATADIR}/lintian/overrides RENAME stervan ${package_files})

# The programs on PATH: links in /usr/bin. Each program finds its folder
# through the link (the system names the executable's own file), so the
# editor started as `stervan` still opens the store in /opt/suite/bin.
set(link_dir ${CMAKE_BINARY_DIR}/package-links)
file(MAKE_DIRECTORY ${link_dir})
foreach(program stervan stervan-store)
    file(CREATE_LINK ${STERVAN_PACKAGE_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}
         ${link_dir}/${program} SYMBOLIC)
    install(FILES ${link_dir}/${program} DESTINATION /usr/bin ${package_files})
endforeach()

# The copyright file and the changelog every package carries. The programs
# have SQLite compiled in (its static library); Qt and the C++ runtime are
# the system's, named as dependencies.
set(doc_dir ${CMAKE_BINARY_DIR}/package-doc)
file(MAKE_DIRECTORY ${doc_dir})
file(WRITE ${doc_dir}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: stervan\n\n"
     "Files: *\nCopyright: 2026 the Stervan developers\nLicense: proprietary\n"
     " All rights reserved.\n\n"
     "Files: opt/suite/bin/stervan opt/suite/bin/stervan-store\n"
     "Comment: SQLite, compiled into both programs.\n"
     "Copyright: none (public domain)\n"
     "License: public-domain\n"
     " The author disclaims copyright to this source code. In place of a legal\n"
     " notice, here is a blessing:\n"
     " .\n"
     "    May you do good and not evil.\n"
     "    May you find forgiveness for yourself and forgive others.\n"
     "    May you share freely, never taking more than you give.\n")
file(WRITE ${doc_dir}/changelog
     "stervan (${PROJECT_VERSION}) stable; urgency=low\n\n"
     "  * The editor and stervan-store.\n\n"
     " -- Stervan developers <stervan@example.org>  Thu, 31 Dec 2026 12:00:00 +0000\n")
add_custom_command(
    OUTPUT ${doc_dir}/changelog.gz
    COMMAND gzip -9 -n -c ${doc_dir}/changelog > ${doc_dir}/changelog.gz
    DEPENDS ${doc_dir}/changelog VERBATIM)
add_custom_target(stervan_package_doc ALL DEPENDS ${doc_dir}/changelog.gz)
install(FILES ${doc_dir}/copyright ${doc_dir}/changelog.gz
        DESTINATION ${STERVAN_SYSTEM_DATADIR}/doc/stervan ${package_files})

set(CPACK_GENERATOR "DEB;TGZ")
# The application folder where the install line puts it, not /usr; the files
# under /usr at their own absolute places in the .tar.gz as in the .deb, which
# unpacked at / installs what the .deb does.
set(CPACK_PACKAGING_INSTALL_PREFIX ${STERVAN_PACKAGE_PREFIX})
# (the prefix of an install into DESTDIR, which both generators then use)
set(CPACK_INSTALL_PREFIX ${STERVAN_PACKAGE_PREFIX})
set(CPACK_SET_DESTDIR ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# The programs (the unnamed component) and the package's own files; not the
# menu entry under the prefix, which the package has under /usr/share.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};package;/")
set(CPACK_PACKAGE_NAME stervan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Stervan developers <stervan@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "look up and change the catalog path of every model")
# One string: a list would reach the control file with ";" between its parts.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Stervan keeps, for every model of every model group in the suite, the path\n"
       "of that model's catalog file, in a store beside the program. The package\n"
       "holds the editor and stervan-store, the tool that makes, fills, checks and\n"
       "mends the store.")
set(CPACK_PACKAGE_FILE_NAME stervan-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
