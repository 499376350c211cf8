# The access check over the real keyboard hook and key sender of private X
# displays, some without the extensions they need.
tavik_test(NAME lib_input_access_itest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_access_itest.cpp
  LIBS tavik_lib tavik_test_support
  LABELS display)
