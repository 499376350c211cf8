# The program itself, started as the user starts it, under a private display.
tavik_test(NAME lib_run_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_itest.cpp
  LIBS tavik_test_support tavik_test_x11
  LABELS display)
target_compile_definitions(lib_run_itest PRIVATE TAVIK_PROGRAM="$<TARGET_FILE:tavik>")
add_dependencies(lib_run_itest tavik)
