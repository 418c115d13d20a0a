# Replies of the B2 service as the upload task reads them: Qt Core only.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core)
qrv_add_fuzzer(fuzz_b2_replies fuzz_b2_replies.cpp ${PROJECT_SOURCE_DIR}/app/support-clients/B2Replies.cpp
  ${PROJECT_SOURCE_DIR}/app/support-clients/ServiceAddress.cpp)
target_include_directories(fuzz_b2_replies PRIVATE ${PROJECT_SOURCE_DIR}/app/support-clients)
target_link_libraries(fuzz_b2_replies PRIVATE Qt6::Core)
