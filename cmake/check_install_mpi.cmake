# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DBUILD=<build folder> -DPREFIX=<scratch prefix> -DBINDIR=<dir> -DMANDIR=<dir>
#       -DCOMPLETIONDIR=<dir> [-DBASH_COMPLETION=<bash-completion's script>]
#       -DLOAD_TEST=<completion_load_test.sh> -P check_install_mpi.cmake
# Installs the mpi component alone into a scratch prefix, as a cluster's nodes
# get it, and checks that it is quillmere-mpi with its manual page and its
# bash completion, nothing less and nothing more, and that bash-completion
# finds that completion by the program's name.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --component mpi --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install --component mpi failed: ${result}")
endif()

set(expected ${BINDIR}/quillmere-mpi ${MANDIR}/man1/quillmere-mpi.1.gz
             ${COMPLETIONDIR}/quillmere-mpi)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT expected)
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "The mpi component installs:\n  ${installed}\ninstead of:\n  ${expected}")
endif()
# The completion must be there when quillmere-cli's is not: a file, not a
# link to quillmere-cli's.
if(IS_SYMLINK ${PREFIX}/${COMPLETIONDIR}/quillmere-mpi)
  message(FATAL_ERROR "${COMPLETIONDIR}/quillmere-mpi is a link, left dangling without quillmere-cli")
endif()

if(BASH_COMPLETION)
  execute_process(COMMAND bash ${LOAD_TEST} ${BASH_COMPLETION} ${PREFIX}/${COMPLETIONDIR}
                          quillmere-mpi
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${output}")
  endif()
  message(STATUS "${output}")
else()
  message(STATUS "bash-completion is not installed: the loading of the completion is not checked")
endif()
