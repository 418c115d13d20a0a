qrv_add_fuzzer(fuzz_ffmpeg_support ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_ffmpeg_support.cpp)
