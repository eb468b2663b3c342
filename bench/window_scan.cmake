# SPDX-License-Identifier: GPL-3.0-or-later
# "Add All File(s) In Folder" end to end in the window: the scan on its worker
# thread and the append of 100,000 paths to the list (1,000 folders).
if(TARGET quillmere_ui)
  find_package(Qt6 COMPONENTS Widgets)
  add_executable(window_scan_bench ${CMAKE_CURRENT_LIST_DIR}/window_scan_bench.cpp)
  target_link_libraries(window_scan_bench PRIVATE quillmere_ui)
endif()
