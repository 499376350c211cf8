# The real voice detector, with a sentence spoken by espeak-ng and resampled by sox at test time.
tavik_test(NAME engine_voice_check_itest SOURCES ${CMAKE_CURRENT_LIST_DIR}/voice_check_itest.cpp
  LIBS tavik_engine tavik_test_support LABELS audio)
