# The fake B2 service: in-process for test binaries (qrv_fake_b2), as a process (fake_b2, started
# by with-fake-b2), and the command-line upload client that talks to it (qrv-b2-upload).
find_package(nlohmann_json 3 REQUIRED)

# RecordedRequest, TestCertificate and LogCapture come from the engine's web test support.
add_library(qrv_fake_b2 STATIC ${CMAKE_CURRENT_LIST_DIR}/FakeB2.cpp)
target_include_directories(qrv_fake_b2 PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qrv_fake_b2 PUBLIC qrv_web_test_support nlohmann_json::nlohmann_json
  OpenSSL::Crypto Threads::Threads)

add_executable(fake_b2 ${CMAKE_CURRENT_LIST_DIR}/fake_b2.cpp)
target_link_libraries(fake_b2 PRIVATE qrv_fake_b2)

add_executable(qrv-b2-upload ${CMAKE_CURRENT_LIST_DIR}/qrv-b2-upload.cpp)
target_link_libraries(qrv-b2-upload PRIVATE sendaro_support_clients)
