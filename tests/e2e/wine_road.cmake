# The whole dictation road of the Windows build under Wine: the program as
# shipped but for its web views (plain windows, so no WebView2 runtime is
# needed), a Wine EDIT control to type into, and a driver on the build
# machine (scripts/wine-tests.sh gives it the display, sound and prefix).

# The window the program types into.
add_executable(tavik_test_edit_window ${CMAKE_CURRENT_LIST_DIR}/edit_window/main.cpp)
target_compile_options(tavik_test_edit_window PRIVATE -municode)
target_link_options(tavik_test_edit_window PRIVATE -municode)
target_link_libraries(tavik_test_edit_window PRIVATE tavik_platform_windows_text)
target_include_directories(tavik_test_edit_window PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# The program of the test: tavik.exe's own main, start-up and resources, with
# the stand-in web views. Built with the tests only, never installed.
add_executable(tavik_road_test_program WIN32 ${CMAKE_CURRENT_LIST_DIR}/road_test_program.cpp)
tavik_windows_program(tavik_road_test_program)
target_link_libraries(tavik_road_test_program PRIVATE tavik_lib tavik_platform_stand_in_web_view)

# ctest runs a script natively (only executable targets get the emulator).
find_program(TAVIK_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
add_test(NAME e2e_wine_dictation_road
  COMMAND ${TAVIK_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/wine_dictation_road.py
    --program $<TARGET_FILE:tavik_road_test_program>
    --edit-window $<TARGET_FILE:tavik_test_edit_window>
    --server ${CMAKE_CURRENT_LIST_DIR}/tavik_test_server.py)
# Alone: with the other Wine tests beside it on a busy machine, Wine once
# left the key's release out of the hook's events.
set_tests_properties(e2e_wine_dictation_road PROPERTIES
  LABELS "wine;e2e" RESOURCE_LOCK x_input PROCESSORS 2 TIMEOUT 300 RUN_SERIAL ON)
