# Measured by scripts, not Google Benchmarks: they need the event loop and
# the web processes, and take a process's family from the test support.
if(TARGET tavik_test_support)
  # Start-up time and memory of the application shell, by
  # scripts/measure-shell.sh under a private display.
  add_executable(tavik_shell_measure ${CMAKE_CURRENT_LIST_DIR}/shell_measure.cpp)
  target_link_libraries(tavik_shell_measure PRIVATE tavik_lib tavik_test_support)
endif()
if(TARGET tavik_test_support AND TARGET tavik_test_bare_page)
  # The indicator pill's CPU while the level flows, beside the bare page's,
  # by scripts/measure-dictation.sh, on a private display it starts itself.
  add_executable(tavik_pill_measure ${CMAKE_CURRENT_LIST_DIR}/pill_measure.cpp)
  target_link_libraries(tavik_pill_measure PRIVATE tavik_lib tavik_test_support)
  add_dependencies(tavik_pill_measure tavik_test_bare_page)
  target_compile_definitions(tavik_pill_measure PRIVATE TAVIK_BARE_PAGE="$<TARGET_FILE:tavik_test_bare_page>")
endif()
