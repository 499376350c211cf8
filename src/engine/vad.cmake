# The voice activity detector: the WebRTC VAD C sources of the npm package
# webrtcvad 1.0.1 (installed into node_modules by scripts/install-deps.sh,
# never committed), under a small API of our own (vad/fvad.h).
set(TAVIK_WEBRTCVAD_DIR ${PROJECT_SOURCE_DIR}/node_modules/webrtcvad)
set(webrtc ${TAVIK_WEBRTCVAD_DIR}/src/webrtc)
if(NOT EXISTS ${webrtc}/common_audio/vad/webrtc_vad.c)
  message(FATAL_ERROR
    "The voice detector sources are missing (${TAVIK_WEBRTCVAD_DIR}). Run scripts/install-deps.sh first.")
endif()

set(webrtc_sources
  common_audio/signal_processing/complex_bit_reverse.c
  common_audio/signal_processing/complex_fft.c
  common_audio/signal_processing/cross_correlation.c
  common_audio/signal_processing/division_operations.c
  common_audio/signal_processing/downsample_fast.c
  common_audio/signal_processing/energy.c
  common_audio/signal_processing/get_scaling_square.c
  common_audio/signal_processing/min_max_operations.c
  common_audio/signal_processing/resample_48khz.c
  common_audio/signal_processing/resample_by_2_internal.c
  common_audio/signal_processing/resample_fractional.c
  common_audio/signal_processing/spl_init.c
  common_audio/signal_processing/spl_inl.c
  common_audio/signal_processing/spl_sqrt.c
  common_audio/signal_processing/vector_scaling_operations.c
  common_audio/third_party/spl_sqrt_floor/spl_sqrt_floor.c
  common_audio/vad/vad_core.c
  common_audio/vad/vad_filterbank.c
  common_audio/vad/vad_gmm.c
  common_audio/vad/vad_sp.c
  common_audio/vad/webrtc_vad.c)
list(TRANSFORM webrtc_sources PREPEND ${webrtc}/)
# Not our code: its warnings are not ours to fix.
set_source_files_properties(${webrtc_sources} PROPERTIES COMPILE_OPTIONS "-w")

add_library(tavik_vad STATIC
  ${webrtc_sources}
  ${CMAKE_CURRENT_LIST_DIR}/vad/fvad.c
  ${CMAKE_CURRENT_LIST_DIR}/vad/fatal_message.cpp)
target_compile_definitions(tavik_vad PRIVATE WEBRTC_POSIX)
target_include_directories(tavik_vad
  PRIVATE ${TAVIK_WEBRTCVAD_DIR}/src
  PUBLIC ${PROJECT_SOURCE_DIR}/src)
# Its fatal checks end in the program's own stop.
target_link_libraries(tavik_vad PRIVATE tavik_core)
target_link_libraries(tavik_engine PUBLIC tavik_vad)

# The licence notices ship with the program: ours naming the sources, and the
# package's own licence text copied from node_modules.
configure_file(${PROJECT_SOURCE_DIR}/licenses/webrtc-vad.txt ${CMAKE_BINARY_DIR}/licenses/webrtc-vad.txt COPYONLY)
configure_file(${TAVIK_WEBRTCVAD_DIR}/LICENSE ${CMAKE_BINARY_DIR}/licenses/webrtcvad-1.0.1-LICENSE.txt COPYONLY)
install(DIRECTORY ${CMAKE_BINARY_DIR}/licenses/ DESTINATION share/doc/tavik/licenses)
