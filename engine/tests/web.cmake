# Web clients against an in-process loopback HTTP(S) server (cpp-httplib).
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_library(qrv_web_test_support STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/support/FakeWebServer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/WebTestSupport.cpp)
target_include_directories(qrv_web_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(qrv_web_test_support PUBLIC QRVStreamingEngine qrv_test_process PkgConfig::HTTPLIB GTest::gtest
  OpenSSL::SSL OpenSSL::Crypto Threads::Threads)

foreach(_suite QRVQueryHandlerTests QRVOAuth2HandlerTests QRVYoutubeClientApiHandlerTests
               QRVTwitchFacebookClientTests)
  qrv_add_gtest(NAME ${_suite} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/web/${_suite}.cpp
    LIBS qrv_web_test_support LABELS web TIMEOUT 120
    ENV "http_proxy=;https_proxy=;HTTP_PROXY=;HTTPS_PROXY=;all_proxy=;ALL_PROXY=")
endforeach()
