tavik_benchmark(NAME bench_engine SOURCES engine_bench.cpp LIBS tavik_engine)
