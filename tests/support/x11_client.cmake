# A test client of the X display: key presses as a keyboard or a program makes
# them, a look at the windows, and what a desktop adds (a window manager, a
# compositor).
pkg_check_modules(TAVIK_X11_TEST_CLIENT REQUIRED IMPORTED_TARGET GLOBAL x11 xi xtst)
add_library(tavik_test_x11 STATIC ${CMAKE_CURRENT_LIST_DIR}/x11_client/x11_client.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/x11_client/x11_desktop.cpp)
target_include_directories(tavik_test_x11 PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tavik_test_x11 PUBLIC tavik_test_support PRIVATE PkgConfig::TAVIK_X11_TEST_CLIENT)
