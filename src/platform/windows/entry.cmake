# What the executables' entry point does before start-up (arguments, where
# standard error goes); linked by the executables only.
tavik_library(NAME tavik_platform_entry SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_entry.cpp PUBLIC_LIBS shell32 tavik_platform_windows_text)
