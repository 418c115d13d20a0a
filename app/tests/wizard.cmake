# The wizard-style contact-support window: its small views, rules and texts, folder zipper,
# collector and window, offscreen in a temporary home.
qrv_add_gtest(NAME wizard_units_test
  SOURCES WizardTestMain.cpp WizardRulesTests.cpp WizardViewsTests.cpp WizardZipperTests.cpp
  LIBS sendaro_support_wizard
  LABELS wizard
  ENV QT_QPA_PLATFORM=offscreen)
qrv_add_gtest(NAME wizard_profiler_test
  SOURCES WizardTestMain.cpp WizardProfilerTests.cpp
  LIBS sendaro_support_wizard Qt6::Test
  LABELS wizard
  ENV QT_QPA_PLATFORM=offscreen)
target_compile_definitions(wizard_profiler_test PRIVATE
  QRV_WIZARD_SYSROOT="${CMAKE_CURRENT_SOURCE_DIR}/data/sysroot-intel"
  QRV_MAKE_JOURNAL="${PROJECT_SOURCE_DIR}/tests/support/make-journal.sh"
  QRV_JOURNAL_EXPORT="${CMAKE_CURRENT_SOURCE_DIR}/data/journal/eve.export"
  QRV_JOURNAL_INCIDENT="2024-06-10T12:00:00Z")
qrv_add_gtest(NAME wizard_window_test
  SOURCES WizardTestMain.cpp WizardWindowTests.cpp WizardWindowTestSupport.h
    UrlRecorder.h
  LIBS sendaro_support_wizard qrv_fake_desk Qt6::Test
  LABELS wizard
  ENV QT_QPA_PLATFORM=offscreen
  TIMEOUT 600)
target_compile_definitions(wizard_window_test PRIVATE
  QRV_WIZARD_SYSROOT="${CMAKE_CURRENT_SOURCE_DIR}/data/sysroot-intel"
  QRV_WIZARD_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
  QRV_MAKE_JOURNAL="${PROJECT_SOURCE_DIR}/tests/support/make-journal.sh")
target_include_directories(wizard_window_test PRIVATE ${PROJECT_SOURCE_DIR}/engine/tests)
# The tests reach the window's widgets through its interface file's class.
set_target_properties(wizard_window_test PROPERTIES AUTOUIC_SEARCH_PATHS ${PROJECT_SOURCE_DIR}/app/resources)
qrv_add_gtest(NAME wizard_roads_test
  SOURCES WizardTestMain.cpp WizardRoadsTests.cpp WizardWindowTestSupport.h
    UrlRecorder.h
  LIBS sendaro_support_wizard qrv_fake_desk Qt6::Test
  LABELS wizard
  LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/with-s3rver
  ENV QT_QPA_PLATFORM=offscreen
  TIMEOUT 900)
target_compile_definitions(wizard_roads_test PRIVATE
  QRV_WIZARD_SYSROOT="${CMAKE_CURRENT_SOURCE_DIR}/data/sysroot-intel"
  QRV_WIZARD_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
  QRV_MAKE_JOURNAL="${PROJECT_SOURCE_DIR}/tests/support/make-journal.sh")
set_target_properties(wizard_roads_test PROPERTIES AUTOUIC_SEARCH_PATHS ${PROJECT_SOURCE_DIR}/app/resources)

# Screenshots of the window's steps for a person to look at (not a test):
#   xvfb-run -a -s '-screen 0 1280x800x24' env QT_QPA_PLATFORM=xcb build/tests/wizard_gallery build/e2e/wizard
add_executable(wizard_gallery WizardGallery.cpp)
target_link_libraries(wizard_gallery PRIVATE sendaro_support_wizard qrv_fake_desk Qt6::Test)
set_target_properties(wizard_gallery PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests
  AUTOUIC_SEARCH_PATHS ${PROJECT_SOURCE_DIR}/app/resources)
