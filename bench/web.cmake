# bench_web_requests: the request primitive against a plain libcurl loop on one loopback server.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
add_executable(bench_web_requests ${CMAKE_CURRENT_SOURCE_DIR}/web_requests.cpp
  ${PROJECT_SOURCE_DIR}/engine/tests/support/FakeWebServer.cpp)
target_include_directories(bench_web_requests PRIVATE ${PROJECT_SOURCE_DIR}/engine/tests/support)
target_link_libraries(bench_web_requests PRIVATE QRVStreamingEngine qrv_test_process PkgConfig::HTTPLIB PkgConfig::CURL
  OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
