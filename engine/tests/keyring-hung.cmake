# A secret service that takes calls and answers none: the wrapper's gnome-keyring, stopped with
# SIGSTOP by the tests for a while.
qrv_add_gtest(NAME HungKeyringTests SOURCES HungKeyringTests.cpp
  LIBS GTest::gtest_main QRVStreamingEngine qrv_engine_dependencies qrv_keyring_test_support
  qrv_preset_test_support LABELS presets keychain LAUNCHER ${QRV_WITH_KEYRING} TIMEOUT 300)
