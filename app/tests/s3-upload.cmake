# Object-storage uploader: signing, and uploads to s3rver behind our strict signature check.
qrv_add_gtest(NAME s3_upload_test
  SOURCES S3UploadTestMain.cpp AmazonUploaderSigningTest.cpp AmazonUploaderLiveTest.cpp
  LIBS sendaro_support_clients
  LABELS s3-upload
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-s3rver
  TIMEOUT 600)
