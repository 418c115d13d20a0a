# Cloud upload clients: the observable task, the B2 upload task and the uploader, against the
# fake B2 service (tests/support/FakeB2) on loopback.
set(_cloud_upload_env "http_proxy=;https_proxy=;HTTP_PROXY=;HTTPS_PROXY=;all_proxy=;ALL_PROXY=;no_proxy=;NO_PROXY=")
foreach(_suite CloudBaseTaskTest CloudPartsTest CloudB2UploadTest CloudUploaderTest)
  qrv_add_gtest(NAME ${_suite}
    SOURCES ShellTestMain.cpp ${_suite}.cpp
    LIBS sendaro_support_clients qrv_fake_b2 Qt6::Test
    LABELS cloud-upload
    ENV "${_cloud_upload_env}"
    TIMEOUT 300)
endforeach()

# The command-line client end to end through with-fake-b2, fetching each file back with curl.
add_test(NAME CloudUploadCommandLineTest
  COMMAND ${PROJECT_SOURCE_DIR}/tests/support/b2-upload-cli-test.sh $<TARGET_FILE:qrv-b2-upload>)
set_tests_properties(CloudUploadCommandLineTest PROPERTIES LABELS cloud-upload TIMEOUT 120
  ENVIRONMENT "FAKE_B2=$<TARGET_FILE:fake_b2>;${_cloud_upload_env}")
