# The wizard window's text rules and the desktop folder's line: Qt Core only.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core)
qrv_add_fuzzer(fuzz_wizard_texts fuzz_wizard_texts.cpp
  ${PROJECT_SOURCE_DIR}/app/support/wizard/SupportRules.cpp
  ${PROJECT_SOURCE_DIR}/app/support/wizard/SupportTexts.cpp)
target_include_directories(fuzz_wizard_texts PRIVATE ${PROJECT_SOURCE_DIR}/app/support)
target_link_libraries(fuzz_wizard_texts PRIVATE Qt6::Core)
