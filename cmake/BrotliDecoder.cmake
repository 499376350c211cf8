# The Brotli decoder for cross builds, compiled from Debian's source package
# (scripts/fetch-brotli-source.sh puts it in build/deps/brotli).
set(TAVIK_BROTLI_SOURCE ${PROJECT_SOURCE_DIR}/build/deps/brotli CACHE PATH "Debian's brotli source tree")
if(NOT EXISTS ${TAVIK_BROTLI_SOURCE}/c/dec/decode.c)
  message(FATAL_ERROR "The Brotli sources are missing (${TAVIK_BROTLI_SOURCE}). Run scripts/fetch-brotli-source.sh first (scripts/build.sh windows does).")
endif()
file(GLOB brotli_sources ${TAVIK_BROTLI_SOURCE}/c/common/*.c ${TAVIK_BROTLI_SOURCE}/c/dec/*.c)
add_library(tavik_brotli_dec STATIC ${brotli_sources})
# Not our code: its warnings are not ours to fix.
set_source_files_properties(${brotli_sources} PROPERTIES COMPILE_OPTIONS "-w")
target_include_directories(tavik_brotli_dec SYSTEM PUBLIC ${TAVIK_BROTLI_SOURCE}/c/include)
