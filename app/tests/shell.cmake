# Shell core: identity, defaults, alerts and utilities, technical log, version check.
qrv_add_gtest(NAME shell_utilities_test
  SOURCES ShellTestMain.cpp ShellUtilitiesTest.cpp
  LIBS sendaro_core
  LABELS shell-core)
