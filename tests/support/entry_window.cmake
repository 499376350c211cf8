# The window that typing tests type into; EntryWindow starts it.
pkg_check_modules(TAVIK_TEST_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
add_executable(tavik_test_entry_window ${CMAKE_CURRENT_LIST_DIR}/entry_window/main.cpp)
target_link_libraries(tavik_test_entry_window PRIVATE PkgConfig::TAVIK_TEST_GTK)
add_dependencies(tavik_test_support tavik_test_entry_window)
target_compile_definitions(tavik_test_support PRIVATE
  TAVIK_ENTRY_WINDOW_PROGRAM="$<TARGET_FILE:tavik_test_entry_window>")
