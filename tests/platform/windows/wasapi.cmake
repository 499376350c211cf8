# WASAPI capture from the private PulseAudio of scripts/wine-tests.sh.
tavik_test(NAME platform_windows_wasapi_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wasapi_input_itest.cpp ${CMAKE_CURRENT_LIST_DIR}/unix_program.cpp ${CMAKE_CURRENT_LIST_DIR}/wasapi_capture_loop_itest.cpp
  LIBS tavik_platform_wasapi
  LABELS wine)
