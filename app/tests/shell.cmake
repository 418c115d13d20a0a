# Shell core: identity, defaults, alerts and utilities, technical log, version check.
qrv_add_gtest(NAME shell_utilities_test
  SOURCES ShellTestMain.cpp ShellUtilitiesTest.cpp UrlRecorder.h
  LIBS sendaro_shell Qt6::Test
  LABELS shell-core)
qrv_add_gtest(NAME shell_services_test
  SOURCES ShellTestMain.cpp ShellServicesTest.cpp TerminationSignalsTest.cpp
  LIBS sendaro_shell
  LABELS shell-core)
qrv_add_gtest(NAME shell_log_test
  SOURCES ShellTestMain.cpp QRVLogControllerTest.cpp
  LIBS sendaro_shell
  LABELS shell-core)
# Another user of the machine, as the engine's tests act it.
target_include_directories(shell_log_test PRIVATE ${PROJECT_SOURCE_DIR}/engine/tests)
qrv_add_gtest(NAME shell_version_test
  SOURCES ShellTestMain.cpp ShellVersionTest.cpp
  LIBS sendaro_shell
  LABELS shell-core)

# Notifications: a private session bus with the fake server on it.
set(_shell_notifyd_launcher dbus-run-session -- ${PROJECT_SOURCE_DIR}/tests/support/with-fake-notifyd
  $<TARGET_FILE:fake_notifyd>)
qrv_add_gtest(NAME shell_notifications_test
  SOURCES ShellTestMain.cpp ShellNotificationsTest.cpp
  LIBS sendaro_shell
  LABELS shell-core
  LAUNCHER ${_shell_notifyd_launcher}
  ENV "FAKE_NOTIFYD_INVOKE=UpgradeNotificationAction"
  TIMEOUT 120)
add_dependencies(shell_notifications_test fake_notifyd)
add_test(NAME shell_notifications_plain_server_test
  COMMAND ${_shell_notifyd_launcher} $<TARGET_FILE:shell_notifications_test>)
set_tests_properties(shell_notifications_plain_server_test PROPERTIES LABELS shell-core TIMEOUT 120
  ENVIRONMENT "FAKE_NOTIFYD_INVOKE=UpgradeNotificationAction;FAKE_NOTIFYD_CAPS=body")
add_test(NAME shell_no_notify_server_test
  COMMAND dbus-run-session -- $<TARGET_FILE:shell_services_test> --gtest_filter=NotificationsWithoutServer.*)
set_tests_properties(shell_no_notify_server_test PROPERTIES LABELS shell-core TIMEOUT 60 ENVIRONMENT "QRV_PRIVATE_BUS=1")
qrv_add_gtest(NAME shell_application_test
  SOURCES ShellApplicationTest.cpp
  LIBS sendaro_program
  LABELS shell-core)
# Window levels, alerts and file panels of the program's windows.
qrv_add_gtest(NAME shell_windows_test
  SOURCES ShellTestMain.cpp ShellWindowsTest.cpp FilePanelStartingFolder.h
  LIBS sendaro_shell Qt6::Test
  LABELS shell-core)
# Windows on small screens: the offscreen platform given a small screen, at several scales.
qrv_add_gtest(NAME shell_window_fit_test
  SOURCES ShellTestMain.cpp WindowScreenFitTest.cpp
  LIBS sendaro_shell Qt6::Test
  LABELS shell-core)
set(_small_screens
  "1024x768_scale_1_5=1024x768=1.5"
  "1366x768_scale_2=1366x768=2"
  "1366x768_scale_1=1366x768=1")
foreach(_row IN LISTS _small_screens)
  string(REPLACE "=" ";" _parts "${_row}")
  list(GET _parts 0 _name)
  list(GET _parts 1 _screen)
  list(GET _parts 2 _scale)
  add_test(NAME shell_window_fit_${_name} COMMAND shell_window_fit_test)
  set_tests_properties(shell_window_fit_${_name} PROPERTIES LABELS shell-core TIMEOUT 60 ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/data/screens/offscreen-${_screen}.json;QT_SCALE_FACTOR=${_scale}")
endforeach()
# On X11, where a window manager tells a window's frame when it likes: an X server of the test's
# own without a window manager, whose part the test plays.
add_test(NAME shell_window_fit_x11 COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-xvfb
  $<TARGET_FILE:shell_window_fit_test> --gtest_filter=WindowScreenFitOnX11.*)
set_tests_properties(shell_window_fit_x11 PROPERTIES LABELS shell-core TIMEOUT 120 ENVIRONMENT
  QT_QPA_PLATFORM=xcb)
