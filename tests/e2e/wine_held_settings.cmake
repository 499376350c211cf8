# The settings file held by another program through a start of the Windows
# program (tests/support's file holder), driven from the build machine.
add_test(NAME e2e_wine_held_settings
  COMMAND ${TAVIK_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/wine_held_settings.py
    --program $<TARGET_FILE:tavik_road_test_program>
    --holder $<TARGET_FILE:tavik_test_file_holder>)
# Alone: another program of the prefix would take the single-instance guard.
set_tests_properties(e2e_wine_held_settings PROPERTIES LABELS "wine;e2e" TIMEOUT 300 RUN_SERIAL ON)
