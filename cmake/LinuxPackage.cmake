# The Linux package (scripts/package.sh): a .deb and a .tar.gz of the
# application folder (the programs under the prefix, /opt/suite by default)
# with the manual pages, the menu entry and its icons, the AppStream metainfo
# and the bash completion where the system looks for them.
set(package_dir ${PROJECT_SOURCE_DIR}/package)
set(STERVAN_SYSTEM_DATADIR /usr/share)

# Manual pages compressed, as the system keeps them.
set(man_dir ${CMAKE_BINARY_DIR}/man)
foreach(page stervan stervan-store)
    add_custom_command(
        OUTPUT ${man_dir}/${page}.1.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
        COMMAND gzip -9 -n -c ${package_dir}/${page}.1 > ${man_dir}/${page}.1.gz
        DEPENDS ${package_dir}/${page}.1
        VERBATIM)
    list(APPEND man_pages ${man_dir}/${page}.1.gz)
endforeach()
add_custom_target(stervan_man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${STERVAN_SYSTEM_DATADIR}/man/man1)
install(FILES ${package_dir}/io.stervan.Stervan.metainfo.xml
        DESTINATION ${STERVAN_SYSTEM_DATADIR}/metainfo)
install(FILES ${package_dir}/stervan-store.bash
        DESTINATION ${STERVAN_SYSTEM_DATADIR}/bash-completion/completions
        RENAME stervan-store)
install(FILES ${package_dir}/lintian-overrides
        DESTINATION ${STERVAN_SYSTEM_DATADIR}/lintian/overrides RENAME stervan)

# The copyright file and the changelog every package carries.
set(doc_dir ${CMAKE_BINARY_DIR}/package-doc)
file(MAKE_DIRECTORY ${doc_dir})
file(WRITE ${doc_dir}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: stervan\n\n"
     "Files: *\nCopyright: 2026 the Stervan developers\nLicense: proprietary\n"
     " All rights reserved.\n")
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
        DESTINATION ${STERVAN_SYSTEM_DATADIR}/doc/stervan)

set(CPACK_GENERATOR "DEB;TGZ")
# The application folder where the install line puts it, not /usr.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_NAME stervan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Stervan developers <stervan@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "look up and change the catalog path of every model")
set(CPACK_PACKAGE_DESCRIPTION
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
