# The install: library, headers, package config, program, desktop entry and icon, and a
# program built on the installed package (tests/install/).
set(_qrv_install_test_flags "")
if(QRV_SANITIZE)
  set(_qrv_install_test_flags "-fsanitize=address,undefined")
endif()
add_test(NAME InstallTest
  COMMAND ${PROJECT_SOURCE_DIR}/tests/install/install-test.sh ${PROJECT_BINARY_DIR} "${_qrv_install_test_flags}")
set_tests_properties(InstallTest PROPERTIES LABELS install TIMEOUT 300)
