# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DPYTHON=<python3> -DRESOURCES=<resources> -DWORK=<scratch> -P check_generated.cmake
# Runs the resource generator into a scratch folder and compares every file
# it writes with the committed one. Samples/ must hold nothing else: the
# window lists every file there as an example.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${PYTHON} ${RESOURCES}/tools/make_resources.py ${WORK}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make_resources.py failed: ${result}")
endif()
file(GLOB_RECURSE generated RELATIVE ${WORK} ${WORK}/*)
list(LENGTH generated count)
if(count EQUAL 0)
  message(FATAL_ERROR "make_resources.py wrote nothing")
endif()
set(stale "")
foreach(name ${generated})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${name} ${RESOURCES}/${name}
                  RESULT_VARIABLE different)
  if(different)
    list(APPEND stale ${name})
  endif()
endforeach()
if(stale)
  message(FATAL_ERROR "Committed resources differ from the generator's output (run "
                      "python3 resources/tools/make_resources.py): ${stale}")
endif()
file(GLOB_RECURSE committed_samples RELATIVE ${RESOURCES} ${RESOURCES}/Samples/*)
set(strays "")
foreach(name ${committed_samples})
  if(NOT EXISTS ${WORK}/${name})
    list(APPEND strays ${name})
  endif()
endforeach()
if(strays)
  message(FATAL_ERROR "Samples/ holds files that are no example the generator writes (every "
                      "file there is listed by \"Load Sample/Example Files\"): ${strays}")
endif()
