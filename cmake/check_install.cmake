# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DBUILD=<build folder> -DPREFIX=<scratch prefix> [-DDESKTOP_FILE_VALIDATE=<tool>]
#       [-DAPPSTREAMCLI=<tool>] [-DHELP2MAN=<tool>] -DMANDIR=<dir> -DDATADIR=<dir>
#       -DCOMPLETIONDIR=<dir> -DMETAINFO=<file name> [-DBASH_COMPLETION=<bash-completion's
#       script> -DLOAD_TEST=<completion_load_test.sh>] -P check_install.cmake
# Installs the build into a scratch prefix and checks that everything an
# installed window, desktop, shell and manual reader need is where they look
# for it, and that quillmere-mpi's files stay out (they are the mpi
# component's, outside the desktop package).
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
    bin/quillmere
    bin/quillmere-cli
    share/quillmere/HAND-M.CUR
    share/quillmere/drag.ico
    share/quillmere/x/o.cjs
    share/doc/quillmere/samples.md
    share/quillmere/Samples/guests-monday.txt
    share/quillmere/Samples/guests-tuesday.txt
    share/quillmere/Samples/windows-line-ends.txt
    share/applications/quillmere.desktop
    share/icons/hicolor/48x48/apps/quillmere.png
    share/icons/hicolor/256x256/apps/quillmere.png
    share/icons/hicolor/scalable/apps/quillmere.svg
    ${MANDIR}/man1/quillmere.1.gz
    ${COMPLETIONDIR}/quillmere-cli
    ${DATADIR}/metainfo/${METAINFO}
    ${DATADIR}/doc/quillmere/copyright
    ${DATADIR}/doc/quillmere/changelog.gz)
if(HELP2MAN)
  list(APPEND expected ${MANDIR}/man1/quillmere-cli.1.gz)
endif()
set(missing "")
foreach(path ${expected})
  if(NOT EXISTS ${PREFIX}/${path} OR IS_DIRECTORY ${PREFIX}/${path})
    list(APPEND missing ${path})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "Not installed: ${missing}")
endif()
set(leaked "")
foreach(path bin/quillmere-mpi ${MANDIR}/man1/quillmere-mpi.1.gz ${COMPLETIONDIR}/quillmere-mpi)
  if(EXISTS ${PREFIX}/${path} OR IS_SYMLINK ${PREFIX}/${path})
    list(APPEND leaked ${path})
  endif()
endforeach()
if(leaked)
  message(FATAL_ERROR "Installed without the mpi component: ${leaked}")
endif()
if(BASH_COMPLETION)
  execute_process(COMMAND bash ${LOAD_TEST} ${BASH_COMPLETION} ${PREFIX}/${COMPLETIONDIR}
                          quillmere-cli
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${output}")
  endif()
endif()
file(STRINGS ${PREFIX}/share/applications/quillmere.desktop exec REGEX "^(Exec|Icon)=")
if(NOT exec MATCHES "Exec=quillmere( |;|$)" OR NOT exec MATCHES "Icon=quillmere($|;)")
  message(FATAL_ERROR "The desktop entry does not start quillmere with its icon: ${exec}")
endif()
if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${PREFIX}/share/applications/quillmere.desktop
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR output)
    message(FATAL_ERROR "desktop-file-validate: ${output}")
  endif()
endif()
# The metainfo names the desktop entry that is installed beside it.
if(APPSTREAMCLI)
  execute_process(COMMAND ${APPSTREAMCLI} validate-tree --no-net ${PREFIX}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate-tree: ${output}")
  endif()
endif()
