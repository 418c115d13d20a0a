# The program's application object for a user who works in German (a comma for the decimal
# point): texts follow the language, the C library's numbers keep the C form.
qrv_add_gtest(NAME shell_startup_german
  SOURCES StartupLocaleTest.cpp
  LIBS sendaro_program
  LABELS shell-startup
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-german-locale
  ENV QT_QPA_PLATFORM=offscreen
  TIMEOUT 60)
# The program itself, started in German over presets of the current and of an older version.
add_test(NAME shell_startup_german_program
  COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-german-locale
          ${PROJECT_SOURCE_DIR}/tests/support/with-keyring
          ${CMAKE_CURRENT_SOURCE_DIR}/german-program.sh $<TARGET_FILE:sendaro>)
set_tests_properties(shell_startup_german_program PROPERTIES LABELS shell-startup TIMEOUT 60)
