# SPDX-License-Identifier: GPL-3.0-or-later
# Installation and the Debian package. `cmake --install` puts the programs in
# bin/ and, with the window, the program-folder files (HAND-M.CUR, drag.ico,
# x/o.cjs, Samples/) in share/quillmere, where the window looks for them when
# it runs from bin/; the desktop entry and the icon go to the freedesktop
# places; packaging/ adds the manual pages, the bash completion, the AppStream
# metadata and the package's copyright and changelog. `cpack` (make package)
# wraps the same tree in a .deb, which `make package-check` shows to lintian
# (see docs/packaging.md).
set(QUILLMERE_RESOURCES ${PROJECT_SOURCE_DIR}/resources)
set(QUILLMERE_HICOLOR_SIZES 16 32 48 64 128 256)

if(TARGET quillmere)
  # A build runs as installed: the program folder is build/bin, so the files
  # the window reads from there sit next to the executable. Samples is copied
  # afresh, so that a file taken out of the sources leaves it too.
  add_custom_target(quillmere_program_files ALL
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUILLMERE_RESOURCES}/drag.ico
            ${QUILLMERE_RESOURCES}/HAND-M.CUR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/x
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUILLMERE_RESOURCES}/x/o.cjs
            ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/x/o.cjs
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Samples
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${QUILLMERE_RESOURCES}/Samples
            ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Samples
    COMMENT "Copying the pointers, the skin and Samples next to the window program")
  add_dependencies(quillmere quillmere_program_files)

  set(share ${CMAKE_INSTALL_DATADIR}/quillmere)
  install(FILES ${QUILLMERE_RESOURCES}/HAND-M.CUR ${QUILLMERE_RESOURCES}/drag.ico
          DESTINATION ${share})
  install(FILES ${QUILLMERE_RESOURCES}/x/o.cjs DESTINATION ${share}/x)
  install(DIRECTORY ${QUILLMERE_RESOURCES}/Samples DESTINATION ${share})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/samples.md
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillmere)
  install(FILES ${QUILLMERE_RESOURCES}/quillmere.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size ${QUILLMERE_HICOLOR_SIZES})
    install(FILES ${QUILLMERE_RESOURCES}/icons/hicolor/${size}x${size}/apps/quillmere.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${QUILLMERE_RESOURCES}/icons/quillmere.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# The cursor's hot spot sits in its directory entry, where Qt's reader does
# not look; the window reads it from there, so it must be the fingertip.
add_test(NAME resources_cursor_hot_spot
         COMMAND ${CMAKE_COMMAND} -DCURSOR=${QUILLMERE_RESOURCES}/HAND-M.CUR -DHOT_X=9 -DHOT_Y=2
                 -P ${PROJECT_SOURCE_DIR}/cmake/check_cursor.cmake)

# The committed images and samples are what the generator writes.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND)
  add_test(NAME resources_match_generator
           COMMAND ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE}
                   -DRESOURCES=${QUILLMERE_RESOURCES}
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/resources_generated
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_generated.cmake)
endif()

if(TARGET quillmere)
  find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
  add_test(NAME install_layout
           COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
                   -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install_test
                   -DDESKTOP_FILE_VALIDATE=${DESKTOP_FILE_VALIDATE}
                   -DAPPSTREAMCLI=${APPSTREAMCLI} -DHELP2MAN=${HELP2MAN}
                   -DMANDIR=${CMAKE_INSTALL_MANDIR} -DDATADIR=${CMAKE_INSTALL_DATADIR}
                   -DCOMPLETIONDIR=${QUILLMERE_COMPLETION_DIR}
                   -DBASH_COMPLETION=${QUILLMERE_BASH_COMPLETION_SCRIPT}
                   -DLOAD_TEST=${PROJECT_SOURCE_DIR}/tests/packaging/completion_load_test.sh
                   -DMETAINFO=${QUILLMERE_METAINFO_ID}.metainfo.xml
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_install.cmake)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR "Quillmere developers")
set(CPACK_PACKAGE_CONTACT "Quillmere developers <dev@quillmere.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "removes duplicate entries from text files")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillmere removes duplicate lines, words or fields from a list of text
files in one run, keeping the first occurrence across all files. It comes
as a window program (quillmere) and a command line (quillmere-cli).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillmere developers <dev@quillmere.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUILLMERE_HOMEPAGE_URL})
# The control files get the modes dpkg expects (0644, 0755 for scripts).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps finds the libraries the programs link (Qt, ICU, the C++
# runtime); the window's platform and ico/cur plugins come with libqt6gui6.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")
include(CPack)
