# CRC-32 and base64 against zlib and OpenSSL, same data, one process.
find_package(benchmark REQUIRED)
find_package(ZLIB REQUIRED)
add_executable(utility_bench ${CMAKE_CURRENT_LIST_DIR}/utility_bench.cpp)
target_link_libraries(utility_bench PRIVATE QRVStreamingEngine benchmark::benchmark ZLIB::ZLIB OpenSSL::Crypto)
