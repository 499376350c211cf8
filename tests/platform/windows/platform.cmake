# The plain free functions of the Windows layer: the known folder, reading
# and atomically replacing files, thread names.
tavik_test(NAME platform_windows_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp ${CMAKE_CURRENT_LIST_DIR}/paths_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/thread_name_test.cpp
  LIBS tavik_platform tavik_platform_threads tavik_test_support
  LABELS wine)
set_target_properties(platform_windows_tests PROPERTIES UNITY_BUILD ON)
