# Writes OUTPUT, a C++ file holding the bytes of INPUT as tavik::tray_icon_rgba().
file(READ ${INPUT} hex HEX)
file(SIZE ${INPUT} size)
if(NOT size EQUAL 4096)
  message(FATAL_ERROR "${INPUT} must hold 32x32 RGBA pixels (4096 bytes), not ${size}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT} "#include \"windows/tray_icon_pixels.h\"\nnamespace tavik {\nnamespace {\nconst uint8_t kPixels[] = {${bytes}};\n}\nstd::span<const uint8_t> tray_icon_rgba() { return kPixels; }\n}  // namespace tavik\n")
