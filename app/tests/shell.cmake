# Shell core: identity, defaults, alerts and utilities, technical log, version check.
qrv_add_gtest(NAME shell_utilities_test
  SOURCES ShellTestMain.cpp ShellUtilitiesTest.cpp
  LIBS sendaro_core
  LABELS shell-core)
qrv_add_gtest(NAME shell_services_test
  SOURCES ShellTestMain.cpp ShellServicesTest.cpp
  LIBS sendaro_core
  LABELS shell-core)
qrv_add_gtest(NAME shell_log_test
  SOURCES ShellTestMain.cpp QRVLogControllerTest.cpp
  LIBS sendaro_core
  LABELS shell-core)
qrv_add_gtest(NAME shell_version_test
  SOURCES ShellTestMain.cpp ShellVersionTest.cpp
  LIBS sendaro_core
  LABELS shell-core)
