# Start-up time and memory of the application shell, measured by
# scripts/measure-shell.sh under a private display (not a Google Benchmark:
# it needs the event loop and the web processes).
add_executable(tavik_shell_measure ${CMAKE_CURRENT_LIST_DIR}/shell_measure.cpp)
target_link_libraries(tavik_shell_measure PRIVATE tavik_lib)

# The indicator pill's CPU while the level flows, measured by
# scripts/measure-dictation.sh on a private display it starts itself.
if(TARGET tavik_test_support)
  add_executable(tavik_pill_measure ${CMAKE_CURRENT_LIST_DIR}/pill_measure.cpp)
  target_link_libraries(tavik_pill_measure PRIVATE tavik_lib tavik_test_support)
endif()
