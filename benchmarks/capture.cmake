tavik_benchmark(NAME bench_capture SOURCES capture_bench.cpp LIBS tavik_audio_capture)
# Key -> first audio block and the stop, beside parecord, under a private
# PulseAudio (scripts/measure-dictation.sh runs it; not a Google Benchmark).
if(TAVIK_BUILD_TESTS)
  add_executable(tavik_mic_measure ${CMAKE_CURRENT_LIST_DIR}/mic_measure.cpp)
  target_link_libraries(tavik_mic_measure PRIVATE tavik_audio_capture tavik_platform_system tavik_test_support)
endif()
