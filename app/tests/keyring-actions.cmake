# The presets list's actions against the keyring's own prompt. One program; each case runs in a
# keyring of its own, under the harness it needs: a new account's keyring and the locked login
# keyring with the real prompter on an X server of the harness's own, and the login keyring
# without a display. The program's windows stay offscreen.
add_executable(KeyringActionsTests KeyringActionsTests.cpp PresetsTestMain.cpp)
target_link_libraries(KeyringActionsTests PRIVATE sendaro_presets Qt6::Test qrv_keyring_test_support
  Qt6::DBus GTest::gtest GTest::gmock Threads::Threads)

add_dependencies(KeyringActionsTests fake_secret_service)
set(_with_keyring ${PROJECT_SOURCE_DIR}/tests/support/with-keyring)
# qrv_keyring_actions_run(FILTER LAUNCHER...): one case of KeyringActionsTests under LAUNCHER.
# _keyring_actions_env: more of the environment, and _keyring_actions_suffix for the test's name.
function(qrv_keyring_actions_run filter)
  string(REPLACE "." "_" _name "KeyringActions_${filter}${_keyring_actions_suffix}")
  add_test(NAME ${_name} COMMAND ${ARGN} $<TARGET_FILE:KeyringActionsTests>)
  set_tests_properties(${_name} PROPERTIES TIMEOUT 240 LABELS "presets;keychain" ENVIRONMENT
    "QRV_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen;GTEST_FILTER=${filter};${_keyring_actions_env}")
endfunction()

foreach(_case ApplyCreatesTheKeyringAndStoresTheKey DismissedPromptSavesTheFileWithoutItsKeyAndSaysSo
              ReloadOfAnOldFileWaitsForTheKeyring ImportThatReplacesAPresetKeepsTheImportedKey)
  qrv_keyring_actions_run(NewAccountKeyring.${_case} ${_with_keyring} --no-login-collection --prompter)
endforeach()
foreach(_case ApplyUnlocksAndStoresTheKey DeleteWithThePromptDismissedKeepsFileAndRow
              DuplicateWithThePromptDismissedMakesNoCopy DuplicateWithThePromptAnsweredCopiesTheKey
              ExportReauthenticatesThroughTheKeyringsPrompt WhileThePromptIsUpTheListWaitsAndDraws
              QuitTakesThePromptAway EditorAndItsConnectionTestWaitForTheKeyring
              ClosingTheListTakesThePromptAway AnotherUsersPresetBringsUpNoPrompt)
  qrv_keyring_actions_run(LockedKeyring.${_case} ${_with_keyring} --prompter)
endforeach()
foreach(_case DeleteKeepsThePresetUntilThePromptIsAnswered DuplicateCopiesTheKeyOrMakesNoCopy)
  qrv_keyring_actions_run(LockedOnDiskKeyring.${_case} ${_with_keyring} --prompter)
endforeach()
qrv_keyring_actions_run("KeyringWithoutDisplay.*" ${_with_keyring})
foreach(_case ApplyEndsWithTheKeychainAlertAndTheListTakesInputAgain ImportAsksTheServiceOnceAndSaysSo
              AnEditorSaysItsKeyCouldNotBeReadAndItsApplyKeepsTheKey
              ExportAsksTheServiceOnceWithTheLoopLiveAndSaysSo DeleteKeepsThePresetAndSaysTheKeyringDidNotAnswer
              AnOlderPresetStaysUsableAndTheAlertSaysSo)
  qrv_keyring_actions_run(HungKeyring.${_case} ${_with_keyring})
endforeach()
foreach(_case ExportReauthenticatesThroughTheProvidersOwnPrompt TheLockedKeychainAlertBelongsToTheListWindow)
  qrv_keyring_actions_run(OtherProvider.${_case}
    ${PROJECT_SOURCE_DIR}/tests/support/with-fake-secret-service --display $<TARGET_FILE:fake_secret_service>)
endforeach()
# Qt's event loop without GLib's main context (QT_NO_GLIB): the keyring's answers still come.
set(_keyring_actions_env "QT_NO_GLIB=1")
set(_keyring_actions_suffix "_WithoutGlibEventLoop")
qrv_keyring_actions_run(NewAccountKeyring.ApplyCreatesTheKeyringAndStoresTheKey
  ${_with_keyring} --no-login-collection --prompter)
qrv_keyring_actions_run(LockedKeyring.QuitTakesThePromptAway ${_with_keyring} --prompter)
unset(_keyring_actions_env)
unset(_keyring_actions_suffix)

# The real program with the keyring's real prompt on an X server: a new user's first Apply, and
# the session's end while a prompt is up (label e2e).
add_test(NAME KeyringEndToEnd COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/keyring-end-to-end.sh ${PROJECT_BINARY_DIR})
set_tests_properties(KeyringEndToEnd PROPERTIES LABELS e2e TIMEOUT 240 RESOURCE_LOCK e2e-display)
