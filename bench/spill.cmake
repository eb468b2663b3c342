# SPDX-License-Identifier: GPL-3.0-or-later
# quillmere_spill_bench: the on-disk duplicate decision against the in-memory
# seen set, with peak resident memory.
add_executable(quillmere_spill_bench ${CMAKE_CURRENT_LIST_DIR}/spill_bench.cpp)
target_include_directories(quillmere_spill_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(quillmere_spill_bench PRIVATE quillmere_engine)
