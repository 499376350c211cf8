tavik_benchmark(NAME bench_api SOURCES api_bench.cpp LIBS tavik_api tavik_test_support)
target_include_directories(bench_api PRIVATE ${PROJECT_SOURCE_DIR}/tests)
