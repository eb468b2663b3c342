# quillmere-gen: reproducible test data for the benchmarks and bench/compare.
add_executable(quillmere-gen ${CMAKE_CURRENT_LIST_DIR}/gen.cpp)
