# A login keyring loaded locked from its file by a new daemon (tests/support/keyring-locked-on-disk).
qrv_add_gtest(NAME KeyringLockedOnDiskTests SOURCES KeyringLockedOnDiskTests.cpp
  LIBS GTest::gtest_main QRVStreamingEngine qrv_keyring_test_support qrv_preset_test_support
  LABELS presets keychain LAUNCHER ${QRV_WITH_KEYRING} TIMEOUT 120)
