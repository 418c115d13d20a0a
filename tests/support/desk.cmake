# The support desk's loopback stand-in: a library for in-process tests (any test may link
# qrv_fake_desk), and the same desk as a process for harness scripts (fake_desk, with-fake-desk).
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(qrv_fake_desk STATIC ${CMAKE_CURRENT_SOURCE_DIR}/FakeSupportDesk.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/FakeSupportDesk.h)
target_include_directories(qrv_fake_desk PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(qrv_fake_desk PUBLIC qrv_web_test_support PRIVATE PkgConfig::HTTPLIB Threads::Threads)

add_executable(fake_desk ${CMAKE_CURRENT_SOURCE_DIR}/fake_desk.cpp)
target_link_libraries(fake_desk PRIVATE qrv_fake_desk)

# A delegate that writes each support-desk call as a line, and the command-line client built on it.
add_library(qrv_desk_recorder STATIC ${CMAKE_CURRENT_SOURCE_DIR}/RecordingDeskDelegate.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/RecordingDeskDelegate.h)
target_include_directories(qrv_desk_recorder PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(qrv_desk_recorder PUBLIC sendaro_support_clients)

add_executable(qrv-desk ${CMAKE_CURRENT_SOURCE_DIR}/qrv-desk.cpp)
target_link_libraries(qrv-desk PRIVATE qrv_desk_recorder)

add_test(NAME SupportDeskCli COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/desk-cli-test.sh $<TARGET_FILE:qrv-desk>
  $<TARGET_FILE:fake_desk>)
set_tests_properties(SupportDeskCli PROPERTIES TIMEOUT 120 LABELS support-desk
  ENVIRONMENT "http_proxy=;https_proxy=;HTTP_PROXY=;HTTPS_PROXY=;all_proxy=;ALL_PROXY=")
