# Object-storage answers (UploadId, completion) of the uploader: Qt Core only.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core)
qrv_add_fuzzer(fuzz_s3_replies fuzz_s3_replies.cpp ${PROJECT_SOURCE_DIR}/app/support-clients/S3ReplyParser.cpp)
target_include_directories(fuzz_s3_replies PRIVATE ${PROJECT_SOURCE_DIR}/app/support-clients)
target_link_libraries(fuzz_s3_replies PRIVATE Qt6::Core)
