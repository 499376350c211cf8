# Typing into a real window under a private X display: time per character and
# from send to arrival. Needs the test support programs.
if(TARGET tavik_test_support)
  pkg_check_modules(TAVIK_BENCH_XCB REQUIRED IMPORTED_TARGET xcb)
  tavik_benchmark(NAME bench_typing SOURCES typing_bench.cpp
    LIBS tavik_engine tavik_platform_system tavik_test_support PkgConfig::TAVIK_BENCH_XCB)
  target_include_directories(bench_typing PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
