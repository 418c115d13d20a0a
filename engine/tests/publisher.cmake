# The FFmpeg publisher and the connection test, against real loopback peers started by
# tests/support/with-stream-servers.
set(QRV_STREAM_SERVERS ${PROJECT_SOURCE_DIR}/tests/support/with-stream-servers)

qrv_add_gtest(NAME FFmpegSupportTest
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FFmpegSupportTest.cpp
  LIBS QRVStreamingEngine qrv_engine_dependencies GTest::gtest_main
  LABELS publisher)

add_library(qrv_publisher_test_support STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/support/Peers.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/MediaFixture.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/Relay.cpp)
target_include_directories(qrv_publisher_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(qrv_publisher_test_support PUBLIC QRVStreamingEngine qrv_engine_dependencies qrv_test_process)

# Cases that wait for a time-out run as tests of their own, so CTest runs them side by side.
qrv_add_gtest(NAME ConnectionTest
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ConnectionTest.cpp
  LIBS qrv_publisher_test_support GTest::gtest_main
  LABELS publisher
  LAUNCHER ${QRV_STREAM_SERVERS} --srt-passphrase qrv-test-passphrase --
  ENV "GTEST_FILTER=-*Slow*"
  TIMEOUT 240)
foreach(slow SlowBlackHole SlowSilentPeer SlowRtmpsToThePlainPort SlowSrtListenerWithoutCaller SlowRtspSilentPeer)
  add_test(NAME ConnectionTest.${slow}
    COMMAND ${QRV_STREAM_SERVERS} --srt-passphrase qrv-test-passphrase -- $<TARGET_FILE:ConnectionTest>)
  set_tests_properties(ConnectionTest.${slow} PROPERTIES TIMEOUT 60 LABELS publisher
    ENVIRONMENT "GTEST_FILTER=*/ConnectionTest.*/${slow}")
endforeach()

qrv_add_gtest(NAME PublisherTest
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PublisherTest.cpp
  LIBS qrv_publisher_test_support GTest::gtest_main
  LABELS publisher
  LAUNCHER ${QRV_STREAM_SERVERS} --
  ENV "GTEST_FILTER=-*Srt*:*Reconnects*:*StopMoment*:*Restart*"
  TIMEOUT 240)
foreach(part Srt Reconnects StopMoment Restart)
  add_test(NAME PublisherTest.${part}
    COMMAND ${QRV_STREAM_SERVERS} -- $<TARGET_FILE:PublisherTest>)
  set_tests_properties(PublisherTest.${part} PROPERTIES TIMEOUT 120 LABELS publisher
    ENVIRONMENT "GTEST_FILTER=*${part}*")
endforeach()

# The engine's life cycle: each call in each phase of a run, one test per phase so that CTest
# runs them side by side, and the hosts that call it under their own lock or in quick rounds.
qrv_add_gtest(NAME EngineLifeCycleTest
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/EngineLifeCycleTest.cpp
  LIBS qrv_publisher_test_support GTest::gtest_main
  LABELS publisher
  LAUNCHER ${QRV_STREAM_SERVERS} --only rtmp --
  ENV "GTEST_FILTER=-*CallInPhase*"
  TIMEOUT 240)
foreach(phase Idle SetUp Connecting Streaming Reconnecting Stopping Stopped)
  add_test(NAME EngineLifeCycleTest.${phase}
    COMMAND ${QRV_STREAM_SERVERS} --only rtmp -- $<TARGET_FILE:EngineLifeCycleTest>)
  set_tests_properties(EngineLifeCycleTest.${phase} PROPERTIES TIMEOUT 240 LABELS publisher
    ENVIRONMENT "GTEST_FILTER=*CallInPhase*/${phase}*")
endforeach()
