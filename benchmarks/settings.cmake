tavik_benchmark(NAME bench_settings SOURCES settings_bench.cpp LIBS tavik_settings)
