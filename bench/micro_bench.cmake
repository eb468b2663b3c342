# SPDX-License-Identifier: GPL-3.0-or-later
# quillmere_micro_bench: cutting blocks, the seen set, hashing and lower-casing
# on generated data in memory.
add_executable(quillmere_micro_bench ${CMAKE_CURRENT_LIST_DIR}/micro_bench.cpp)
target_include_directories(quillmere_micro_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(quillmere_micro_bench PRIVATE quillmere_engine benchmark::benchmark)
