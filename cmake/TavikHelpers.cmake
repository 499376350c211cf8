# tavik_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [RESOURCE_LOCK <names...>])
# Builds one GoogleTest binary and registers each of its cases with CTest.
# Cases that share something of the machine (the X keyboard and focus of a
# Wine run: x_input) name it as a resource lock and never run at once.
include(GoogleTest)
# A build of the program alone (TAVIK_BUILD_TESTS off) needs no GoogleTest.
if(TAVIK_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
endif()

# tavik_test_code(<target>)
# Test code drives and checks the code under test, which keeps its
# configuration's optimisation; built with -Og, the test programs compile in
# about two thirds of the time. Every user of the tests' precompiled headers
# (tavik_test_pch, made in tests/support) is built so, as GCC wants them
# built alike.
function(tavik_test_code target)
  target_precompile_headers(${target} REUSE_FROM tavik_test_pch)
  target_compile_options(${target} PRIVATE -Og)
endfunction()

function(tavik_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;RESOURCE_LOCK" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE TAVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  tavik_test_code(${T_NAME})
  set(labels unit)
  if(T_LABELS)
    set(labels ${T_LABELS})
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Whatever else it is, a cross-built test runs under Wine. (One label:
    # the discovery script would split a list into separate properties.)
    set(labels wine)
  endif()
  # A case that runs the real program keeps two cores busy (the program and
  # its web process) beside its display, sound server and test server.
  set(processors 1)
  if("e2e" IN_LIST labels)
    set(processors 2)
  endif()
  set(lock "")
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  # A cross-built binary is listed when its tests first run, under the
  # emulator, not during the build.
  set(discovery_mode POST_BUILD)
  if(CMAKE_CROSSCOMPILING)
    set(discovery_mode PRE_TEST)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE ${discovery_mode}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT 300 PROCESSORS ${processors} ${lock})
endfunction()

# tavik_library(NAME <name> SOURCES <files...> [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(tavik_library)
  cmake_parse_arguments(L "" "NAME" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${L_NAME} STATIC ${L_SOURCES})
  target_include_directories(${L_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${L_NAME} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
  # The precompiled headers need fmt's headers and definitions, also in the
  # few libraries that use nothing of it.
  target_link_libraries(${L_NAME} PRIVATE fmt::fmt)
  target_precompile_headers(${L_NAME} REUSE_FROM tavik_library_pch)
endfunction()

# tavik_pch_owner(<name> HEADERS <headers...> LIBS <targets...>)
# A target of no code that precompiles headers for others to reuse (with
# REUSE_FROM). GCC takes a precompiled header only where every macro defined
# when it was made is defined alike, so the owner has no definitions beyond
# those of LIBS, which every user links too.
function(tavik_pch_owner name)
  cmake_parse_arguments(P "" "" "HEADERS;LIBS" ${ARGN})
  set(anchor ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// Only the precompiled headers of ${name}.\n")
  add_library(${name} OBJECT ${anchor})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
endfunction()

# fmt and the standard headers most sources include, parsed once for every
# library of the program.
tavik_pch_owner(tavik_library_pch LIBS fmt::fmt HEADERS
  <fmt/format.h> <algorithm> <chrono> <cstdint> <functional> <memory> <mutex> <optional> <span> <string>
  <string_view> <utility> <variant> <vector>)

# tavik_area_tests(LIBS <targets...> [NATIVE_ONLY <files...>])
# In a tests/<area> folder: the *_test.cpp files become one test binary linked with
# LIBS and the test support library; every *.cmake file beside them is
# included, for tests with needs of their own (name those files *_itest.cpp).
# NATIVE_ONLY names the *_test.cpp files that drive Linux facilities, which a
# Windows build leaves out.
function(tavik_area_tests)
  cmake_parse_arguments(A "" "" "LIBS;NATIVE_ONLY" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix ${rel})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(WIN32)
    foreach(native IN LISTS A_NATIVE_ONLY)
      list(REMOVE_ITEM tests ${CMAKE_CURRENT_SOURCE_DIR}/${native})
    endforeach()
  endif()
  # One unity-built executable per area: the template-heavy headers are
  # compiled once and linked once, and under Wine every process costs. CTest
  # still runs each case in a process of its own.
  if(tests)
    tavik_test(NAME ${prefix}_tests SOURCES ${tests} LIBS ${A_LIBS} tavik_test_support)
    set_target_properties(${prefix}_tests PROPERTIES UNITY_BUILD ON)
  endif()
  if(WIN32)
    # The tests with needs of their own (the *.cmake files) drive Linux
    # programs and stay native.
    return()
  endif()
  file(GLOB extra CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  foreach(f IN LISTS extra)
    include(${f})
  endforeach()
endfunction()

# tavik_windows_program(<target>)
# What every build of the Windows program has beside tavik_lib: the wide
# entry point, the executable's resources (icon, version block, manifest).
function(tavik_windows_program target)
  target_compile_options(${target} PRIVATE -municode)
  target_link_options(${target} PRIVATE -municode)
  target_link_libraries(${target} PRIVATE tavik_platform_entry tavik_windows_resources)
endfunction()
