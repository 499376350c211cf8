# The executable's resources (resources/windows/tavik.rc): icon group 32512
# from icons/icon.ico (the 16 to 256 pixel PNG images that
# scripts/make-icons.py draws), the version block from the project's version
# and product name, and the manifest. An object library, so that the
# resources reach the executable that links it whole.
enable_language(RC)
set(TAVIK_PRODUCT_NAME Tavik)
set(version_dir ${CMAKE_CURRENT_BINARY_DIR}/resources)
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/tavik_version.h.in ${version_dir}/tavik_version.h @ONLY)
add_library(tavik_windows_resources OBJECT ${PROJECT_SOURCE_DIR}/resources/windows/tavik.rc)
target_include_directories(tavik_windows_resources PRIVATE
  ${version_dir} ${PROJECT_SOURCE_DIR}/resources/windows ${PROJECT_SOURCE_DIR}/icons)
set_source_files_properties(${PROJECT_SOURCE_DIR}/resources/windows/tavik.rc PROPERTIES
  OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/icons/icon.ico;${PROJECT_SOURCE_DIR}/resources/windows/tavik.manifest;${version_dir}/tavik_version.h")
