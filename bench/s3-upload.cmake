# Object-storage uploads of one large file, single PUT and multipart, beside signed curl.
add_executable(s3_upload_bench s3_upload_bench.cpp)
target_link_libraries(s3_upload_bench PRIVATE sendaro_support_clients)
