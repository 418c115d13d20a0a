# bench_rtmp: our RTMP client beside librtmp (connect+play latency on nginx-rtmp, AMF0 decoding,
# chunk reading). Registered with CTest (label bench) only under -DQRV_BENCH=ON.
option(QRV_BENCH "Build the benchmarks and register them with CTest" OFF)
if(QRV_BENCH)
  pkg_check_modules(LIBRTMP REQUIRED IMPORTED_TARGET librtmp)
  add_executable(bench_rtmp rtmp/bench_rtmp.cpp)
  target_link_libraries(bench_rtmp PRIVATE QRVStreamingEngine PkgConfig::LIBRTMP)
  add_test(NAME bench_rtmp
    COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-rtmp-server.sh --publish
      $<TARGET_FILE:bench_rtmp> ${PROJECT_SOURCE_DIR}/fuzz/corpus/rtmp)
  set_tests_properties(bench_rtmp PROPERTIES LABELS bench TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()
