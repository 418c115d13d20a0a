# The contact-support window: controls and texts, the start screen against the fake desk, the
# additional files, the next steps, and the incident form's roads on the real collector and the
# fake B2 service. One application object per test program.
set(_cs_libs sendaro_support Qt6::Test)
qrv_add_gtest(NAME contact_support_controls_test
  SOURCES ContactSupportControlsTest.cpp ContactSupportTestSupport.h UrlRecorder.h
  LIBS ${_cs_libs}
  LABELS contact-support TIMEOUT 120)
qrv_add_gtest(NAME contact_support_start_test
  SOURCES ContactSupportStartTest.cpp ContactSupportTestSupport.h UrlRecorder.h
  LIBS ${_cs_libs} qrv_fake_desk qrv_web_test_support
  LABELS contact-support TIMEOUT 180)
qrv_add_gtest(NAME contact_support_screens_test
  SOURCES ContactSupportScreensTest.cpp ContactSupportTestSupport.h UrlRecorder.h
  LIBS ${_cs_libs}
  LABELS contact-support TIMEOUT 180)
# The reveal again, on a private bus with the fake file manager.
add_test(NAME contact_support_reveal_test
  COMMAND dbus-run-session -- ${PROJECT_SOURCE_DIR}/tests/support/with-fake-filemanager1
    $<TARGET_FILE:fake_filemanager1> $<TARGET_FILE:contact_support_screens_test> --gtest_filter=NextSteps.Reveal*)
set_tests_properties(contact_support_reveal_test PROPERTIES LABELS contact-support TIMEOUT 60
  ENVIRONMENT "QRV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
# The flow test closes windows through the window system, as the window manager does.
qrv_add_gtest(NAME contact_support_flow_test
  SOURCES ContactSupportFlowTest.cpp ContactSupportTestSupport.h UrlRecorder.h
  LIBS ${_cs_libs} qrv_fake_b2 Qt6::GuiPrivate
  LABELS contact-support TIMEOUT 300)

# The roads on a real display; run by tests/e2e/contact-support-roads.sh (label e2e).
add_executable(contact_support_e2e ContactSupportRoadsE2E.cpp ContactSupportTestSupport.h UrlRecorder.h)
target_link_libraries(contact_support_e2e PRIVATE ${_cs_libs} qrv_fake_b2 qrv_fake_desk GTest::gtest)
set_target_properties(contact_support_e2e PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
add_test(NAME ContactSupportRoadsE2E
  COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/contact-support-roads.sh ${PROJECT_BINARY_DIR})
set_tests_properties(ContactSupportRoadsE2E PROPERTIES LABELS e2e TIMEOUT 300 RESOURCE_LOCK e2e-display)

# The window under a window manager (openbox), driven by real input; run by
# tests/e2e/contact-support-window-manager.sh (label e2e).
add_executable(contact_support_wm_e2e ContactSupportWindowManagerE2E.cpp FocusOrder.h)
target_link_libraries(contact_support_wm_e2e PRIVATE sendaro_program Qt6::Test qrv_fake_b2 qrv_fake_desk)
target_include_directories(contact_support_wm_e2e PRIVATE ${PROJECT_SOURCE_DIR}/engine/tests)
set_target_properties(contact_support_wm_e2e PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
add_test(NAME ContactSupportWindowManagerE2E
  COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/contact-support-window-manager.sh ${PROJECT_BINARY_DIR})
set_tests_properties(ContactSupportWindowManagerE2E PROPERTIES LABELS e2e TIMEOUT 400 RESOURCE_LOCK e2e-display)
# The contact-support window from the keyboard alone, and its windows' titles.
qrv_add_gtest(NAME contact_support_keyboard_test
  SOURCES ContactSupportKeyboardTest.cpp ContactSupportTestSupport.h FocusOrder.h UrlRecorder.h
  LIBS ${_cs_libs} qrv_fake_b2
  LABELS contact-support TIMEOUT 180)
