# SPDX-License-Identifier: GPL-3.0-or-later
# How long "Add All File(s) In Folder" takes to gather a big tree
# (1,000 folders, 100,000 files), without the window.
add_executable(folder_scan_bench ${CMAKE_CURRENT_LIST_DIR}/folder_scan_bench.cpp)
target_link_libraries(folder_scan_bench PRIVATE quillmere_filelist benchmark::benchmark)
