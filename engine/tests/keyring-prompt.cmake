# The keyring steps that may prompt. One program, run under each harness it needs: gnome-keyring
# with its prompter on an X server of the harness's own, gnome-keyring without a display, a
# provider that is not gnome-keyring, and no secret service at all. Each run takes its suites.
qrv_add_gtest(NAME KeyringPromptTests SOURCES KeyringPromptTests.cpp
  LIBS GTest::gtest_main QRVStreamingEngine qrv_keyring_test_support LABELS keychain
  LAUNCHER ${QRV_WITH_KEYRING} --prompter TIMEOUT 300
  ENV "GTEST_FILTER=LoginKeyringPrompt.*")
add_dependencies(KeyringPromptTests fake_secret_service)

# qrv_keyring_prompt_run(NAME FILTER ENV LAUNCHER...): KeyringPromptTests again, under LAUNCHER.
function(qrv_keyring_prompt_run name filter env)
  add_test(NAME ${name} COMMAND ${ARGN} $<TARGET_FILE:KeyringPromptTests>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS keychain ENVIRONMENT
    "QRV_SOURCE_DIR=${PROJECT_SOURCE_DIR};QRV_BUILD_DIR=${PROJECT_BINARY_DIR};GTEST_FILTER=${filter};${env}")
endfunction()

set(_with_fake_secret_service ${PROJECT_SOURCE_DIR}/tests/support/with-fake-secret-service)
qrv_keyring_prompt_run(KeyringPromptNewAccountTests "NewAccountKeyringPrompt.*" ""
  ${QRV_WITH_KEYRING} --no-login-collection --prompter)
qrv_keyring_prompt_run(KeyringPromptNoDisplayTests "KeyringWithoutDisplay.LockedCollection*" ""
  ${QRV_WITH_KEYRING})
qrv_keyring_prompt_run(KeyringPromptNoDisplayNewAccountTests "KeyringWithoutDisplay.NewAccount*" ""
  ${QRV_WITH_KEYRING} --no-login-collection)
qrv_keyring_prompt_run(KeyringPromptFakeProviderTests "FakeProviderPrompt.*" ""
  ${_with_fake_secret_service} --display $<TARGET_FILE:fake_secret_service>)
qrv_keyring_prompt_run(KeyringPromptFakeProviderNoDisplayTests "FakeProviderWithoutDisplay.*" ""
  ${_with_fake_secret_service} $<TARGET_FILE:fake_secret_service>)
qrv_keyring_prompt_run(KeyringPromptNoServiceTests "KeyringPromptWithoutService.*"
  "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qrv-no-bus")
