# Start-up time and memory of the application shell, measured by
# scripts/measure-shell.sh under a private display (not a Google Benchmark:
# it needs the event loop and the web processes).
add_executable(tavik_shell_measure ${CMAKE_CURRENT_LIST_DIR}/shell_measure.cpp)
target_link_libraries(tavik_shell_measure PRIVATE tavik_lib)
