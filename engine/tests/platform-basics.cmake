# The platform stand-ins that everything else builds on: serial queue, URL, folders.
foreach(_suite SerialQueue Url Folders)
  qrv_add_gtest(NAME ${_suite}Tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_suite}Tests.cpp
    LIBS QRVStreamingEngine GTest::gtest_main LABELS platform)
endforeach()
