# The tray icon: libayatana-appindicator3 over GTK 3.
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET GLOBAL ayatana-appindicator3-0.1 gtk+-3.0)
add_library(tavik_platform_tray STATIC ${CMAKE_CURRENT_LIST_DIR}/appindicator_tray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/indicator_registration.cpp)
target_include_directories(tavik_platform_tray PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tavik_platform_tray PUBLIC tavik_core tavik_platform PRIVATE PkgConfig::APPINDICATOR)
