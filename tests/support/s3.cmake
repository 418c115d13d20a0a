# The object-storage uploader from the command line, against the with-s3rver server.
add_executable(qrv-s3-upload qrv-s3-upload.cpp)
target_link_libraries(qrv-s3-upload PRIVATE sendaro_support_clients)
