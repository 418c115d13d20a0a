# The RTMP client's parsers. The fuzz label runs each over its seeds once; with -DQRV_FUZZ_LONG=ON
# the fuzz-long label runs each for a minute (by hand: ctest -L fuzz-long).
option(QRV_FUZZ_LONG "Register the one-minute fuzz runs" OFF)
foreach(_target fuzz_rtmp_chunks fuzz_amf0 fuzz_rtmp_handshake)
  qrv_add_fuzzer(${_target} ${_target}.cpp)
  set(_seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${_target})
  add_test(NAME ${_target}_seeds COMMAND ${_target} -runs=0 ${_seeds})
  set_tests_properties(${_target}_seeds PROPERTIES LABELS "fuzz;rtmp")
  if(NOT QRV_FUZZ_LONG)
    continue()
  endif()
  # New inputs go to the build tree, never into the seeds.
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/corpus-${_target})
  add_test(NAME ${_target}_long COMMAND ${_target} -max_total_time=60 -timeout=10 -rss_limit_mb=2048
    ${CMAKE_CURRENT_BINARY_DIR}/corpus-${_target} ${_seeds})
  set_tests_properties(${_target}_long PROPERTIES LABELS "fuzz-long")
endforeach()
