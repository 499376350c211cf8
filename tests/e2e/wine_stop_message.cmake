# A stop that no console would show: the real tavik.exe (no WebView2 runtime
# under Wine, so it stops at start) started by `wine start`, its message box
# found by its window with a small Win32 helper.
add_executable(tavik_test_message_box_finder ${CMAKE_CURRENT_LIST_DIR}/message_box_finder/main.cpp)
target_compile_options(tavik_test_message_box_finder PRIVATE -municode)
target_link_options(tavik_test_message_box_finder PRIVATE -municode)
target_link_libraries(tavik_test_message_box_finder PRIVATE user32 tavik_platform_windows_text)
target_include_directories(tavik_test_message_box_finder PRIVATE ${CMAKE_CURRENT_LIST_DIR})

add_test(NAME e2e_wine_stop_message
  COMMAND ${TAVIK_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/wine_stop_message.py
    --program $<TARGET_FILE:tavik>
    --finder $<TARGET_FILE:tavik_test_message_box_finder>)
# Alone: another program of the prefix (the road's) would take the
# single-instance guard, or show windows of the same title.
set_tests_properties(e2e_wine_stop_message PROPERTIES LABELS "wine;e2e" TIMEOUT 300 RUN_SERIAL ON)
