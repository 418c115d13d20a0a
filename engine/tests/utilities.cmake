# The exported utility functions, each checked against its reference (zlib, openssl, sha1sum).
find_package(ZLIB REQUIRED)
foreach(_suite Crc32 Base64 Cipher Obfuscate Scramble Sha1)
  qrv_add_gtest(NAME ${_suite}Tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_suite}Tests.cpp
    LIBS QRVStreamingEngine GTest::gtest_main LABELS utilities)
endforeach()
target_link_libraries(Crc32Tests PRIVATE ZLIB::ZLIB)
