tavik_benchmark(NAME bench_capture SOURCES capture_bench.cpp LIBS tavik_audio_capture)
