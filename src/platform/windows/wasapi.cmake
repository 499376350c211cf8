# The audio input layer on WASAPI (COM from ole32, the sub-format GUIDs from ksuser).
tavik_library(NAME tavik_platform_wasapi
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wasapi_input.cpp ${CMAKE_CURRENT_LIST_DIR}/wasapi_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wasapi_capture_loop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wasapi_format.cpp ${CMAKE_CURRENT_LIST_DIR}/com_apartment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hresult_text.cpp
  PUBLIC_LIBS tavik_core tavik_platform_windows_text
  PRIVATE_LIBS ole32 ksuser)
list(APPEND TAVIK_WINDOWS_FACILITIES tavik_platform_wasapi)
