# SPDX-License-Identifier: GPL-3.0-or-later
# quillmere-gen: reproducible test data for the benchmarks and bench/compare.
add_executable(quillmere-gen ${CMAKE_CURRENT_LIST_DIR}/gen.cpp)
target_include_directories(quillmere-gen PRIVATE ${PROJECT_SOURCE_DIR})
