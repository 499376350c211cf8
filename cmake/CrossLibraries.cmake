# The libraries of a cross build for Windows. fmt and spdlog are used
# header-only from the host's Debian packages through a folder that holds
# links to just their headers: glibc's own headers must never be on the path.
set(TAVIK_HEADER_SHIM ${CMAKE_BINARY_DIR}/header-shim)
file(MAKE_DIRECTORY ${TAVIK_HEADER_SHIM})
foreach(lib fmt spdlog nlohmann)
  if(NOT EXISTS ${TAVIK_HEADER_SHIM}/${lib})
    file(CREATE_LINK /usr/include/${lib} ${TAVIK_HEADER_SHIM}/${lib} SYMBOLIC)
  endif()
endforeach()

add_library(tavik_fmt INTERFACE)
target_include_directories(tavik_fmt SYSTEM INTERFACE ${TAVIK_HEADER_SHIM})
target_compile_definitions(tavik_fmt INTERFACE FMT_HEADER_ONLY=1)
add_library(fmt::fmt ALIAS tavik_fmt)
add_library(tavik_spdlog INTERFACE)
target_link_libraries(tavik_spdlog INTERFACE tavik_fmt)
add_library(spdlog::spdlog ALIAS tavik_spdlog)

# Every Windows source sees the wide API and Windows 10's declarations.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

if(TAVIK_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
