# The wizard-style contact-support window: its small views, rules and texts, folder zipper,
# collector and window, offscreen in a temporary home.
qrv_add_gtest(NAME wizard_units_test
  SOURCES ShellTestMain.cpp WizardRulesTests.cpp WizardViewsTests.cpp WizardZipperTests.cpp
  LIBS sendaro_support_wizard
  LABELS wizard
  ENV QT_QPA_PLATFORM=offscreen)
