pkg_check_modules(TAVIK_X11_BENCH_CLIENT REQUIRED IMPORTED_TARGET x11 xi xtst)
tavik_benchmark(NAME bench_hotkey SOURCES hotkey_bench.cpp
  LIBS tavik_engine tavik_platform_system tavik_test_support PkgConfig::TAVIK_X11_BENCH_CLIENT)
target_include_directories(bench_hotkey PRIVATE ${PROJECT_SOURCE_DIR}/tests)
