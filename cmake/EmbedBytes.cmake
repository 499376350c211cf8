# Writes OUTPUT, a C++ file defining std::span<const uint8_t> NAME() over the bytes of INPUT
# (NAME may carry a namespace: tavik::window_icon_png).
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX MATCH "^(.*)::([^:]+)$" qualified "${NAME}")
if(qualified)
  set(ns ${CMAKE_MATCH_1})
  set(fn ${CMAKE_MATCH_2})
else()
  set(ns "")
  set(fn ${NAME})
endif()
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include <cstdint>\n#include <span>\nnamespace ${ns} {\nnamespace {\nconst uint8_t kBytes[] = {${bytes}};\n}\nstd::span<const uint8_t> ${fn}() { return kBytes; }\n}\n")
