# The streaming engine base: queues, loop, timer, GOP dropping, URL texts, set-up.
qrv_add_gtest(NAME engine_base_tests SOURCES BaseStreamingEngineTests.cpp
  LIBS QRVStreamingEngine GTest::gtest_main LABELS engine-base)
target_include_directories(engine_base_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
qrv_add_gtest(NAME engine_profile_mapping_tests SOURCES ProfileMappingTests.cpp
  LIBS QRVStreamingEngine qrv_engine_dependencies GTest::gtest_main LABELS engine-base)
