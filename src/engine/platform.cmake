# The worker names its thread through the platform layer.
target_link_libraries(tavik_engine PUBLIC tavik_platform_threads)
