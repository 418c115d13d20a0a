# Shell start-up: application object scenarios (one application object per process, so one
# test run per scenario), crash reporting, windows and the launch of the main window.
qrv_add_gtest(NAME shell_startup_unit_test
  SOURCES ShellTestMain.cpp StartupUnitTest.cpp StartupTestSupport.h
  LIBS sendaro_program
  LABELS shell-startup)

add_executable(shell_startup_app_test StartupAppMain.cpp StartupAppTest.cpp StartupDelegateTest.cpp
  StartupTestSupport.h)
target_link_libraries(shell_startup_app_test PRIVATE sendaro_program Qt6::Test GTest::gtest Threads::Threads
  qrv_keyring_test_support)
target_include_directories(shell_startup_app_test PRIVATE ${PROJECT_SOURCE_DIR}/engine/tests)

# name → gtest filter
set(_startup_scenarios
  "events=EventFilter.*"
  "crash_test_key=CrashTestDeathTest.*"
  "crash_report=CrashReporting.*"
  "crash_on_exceptions=CrashReportingDeathTest.*"
  "power_off_no_bus=PowerOff.WithoutBus*"
  "about=AboutPanel.*"
  "contact_support=ContactSupport.*"
  "help_center=HelpCenter.*"
  "full_disk_access=FullDiskAccess.*"
  "launch=Launch.*"
  "menu_validation=FileMenu.*"
  "quit_close_window=Quit.ClosingTheMainWindow*"
  "quit_close_item=Quit.CloseItem*"
  "quit_key=Quit.DesktopQuitKey*"
  "quit_signals=Quit.SessionEndSignals*")
foreach(_s IN LISTS _startup_scenarios)
  string(REPLACE "=" ";" _pair "${_s}")
  list(GET _pair 0 _name)
  list(GET _pair 1 _filter)
  add_test(NAME shell_startup_${_name} COMMAND shell_startup_app_test --gtest_filter=${_filter})
  set_tests_properties(shell_startup_${_name} PROPERTIES LABELS shell-startup TIMEOUT 60)
endforeach()
# logind's shutdown announcement, played on a private session bus.
add_test(NAME shell_startup_power_off
  COMMAND dbus-run-session -- $<TARGET_FILE:shell_startup_app_test> --gtest_filter=PowerOff.OnlyLogind*)
set_tests_properties(shell_startup_power_off PROPERTIES LABELS shell-startup TIMEOUT 60
  ENVIRONMENT "STARTUP_POWER_OFF_BUS=session")
# A new account's keyring with its real prompt: the rest of the program stays live while it asks.
add_test(NAME shell_startup_quit_keyring_prompt
  COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-keyring --no-login-collection --prompter
    $<TARGET_FILE:shell_startup_app_test> --gtest_filter=Quit.WhileTheKeyringAsks*)
set_tests_properties(shell_startup_quit_keyring_prompt PROPERTIES LABELS shell-startup TIMEOUT 120
  ENVIRONMENT "QRV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
# The File menu on the real presets list, whose presets keep their secrets in a keyring.
add_test(NAME shell_startup_file_menu
  COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-keyring $<TARGET_FILE:shell_startup_app_test>
    --gtest_filter=FileMenuOnTheList.*)
set_tests_properties(shell_startup_file_menu PROPERTIES LABELS shell-startup TIMEOUT 120)
# The program as a user starts it: first show, defaults written, and an exit that a silent
# release-notes service does not hold up.
add_test(NAME shell_startup_program COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/startup-program.sh $<TARGET_FILE:sendaro>)
set_tests_properties(shell_startup_program PROPERTIES LABELS shell-startup TIMEOUT 60)
# The main and contact windows on small screens at the scales of their desktops.
foreach(_row IN ITEMS "1366x768=2" "1024x768=1.5")
  string(REPLACE "=" ";" _parts "${_row}")
  list(GET _parts 0 _screen)
  list(GET _parts 1 _scale)
  string(REPLACE "." "_" _scale_name "${_scale}")
  add_test(NAME shell_startup_small_screen_${_screen}_scale_${_scale_name}
    COMMAND shell_startup_app_test --gtest_filter=SmallScreen.*)
  set_tests_properties(shell_startup_small_screen_${_screen}_scale_${_scale_name} PROPERTIES
    LABELS shell-startup TIMEOUT 60 ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/data/screens/offscreen-${_screen}.json;QT_SCALE_FACTOR=${_scale}")
endforeach()
