# The tray icon: a StatusNotifier item over GDBus with its GTK menu exported
# through libdbusmenu, and a legacy XEmbed icon drawn with cairo on an XCB
# connection of its own.
pkg_check_modules(TAVIK_TRAY REQUIRED IMPORTED_TARGET GLOBAL dbusmenu-gtk3-0.4 dbusmenu-glib-0.4 gtk+-3.0 gio-unix-2.0
  xcb cairo-xcb)
add_library(tavik_platform_tray STATIC ${CMAKE_CURRENT_LIST_DIR}/desktop_tray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status_notifier_item.cpp ${CMAKE_CURRENT_LIST_DIR}/xembed_tray_icon.cpp)
target_include_directories(tavik_platform_tray PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tavik_platform_tray PUBLIC tavik_core tavik_platform PRIVATE PkgConfig::TAVIK_TRAY)
