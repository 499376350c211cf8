# What the X typist's holds of the server cost other clients, by
# scripts/measure-server-hold.sh on a private display it starts itself.
if(TARGET tavik_test_support)
  pkg_check_modules(TAVIK_HOLD_MEASURE REQUIRED IMPORTED_TARGET x11 xcb)
  add_executable(tavik_server_hold_measure ${CMAKE_CURRENT_LIST_DIR}/server_hold_measure.cpp)
  target_include_directories(tavik_server_hold_measure PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(tavik_server_hold_measure PRIVATE tavik_platform_xtest tavik_engine tavik_test_support
    PkgConfig::TAVIK_HOLD_MEASURE)
endif()
