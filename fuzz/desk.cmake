# Support-desk answers and text scans: Qt Core only, so the fuzz build needs nothing of the GUI.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core)
qrv_add_fuzzer(fuzz_desk_answers fuzz_desk_answers.cpp
  ${PROJECT_SOURCE_DIR}/app/support-clients/ZendeskAnswerReader.cpp
  ${PROJECT_SOURCE_DIR}/app/support-clients/ZendeskText.cpp)
target_include_directories(fuzz_desk_answers PRIVATE ${PROJECT_SOURCE_DIR}/app/support-clients)
target_link_libraries(fuzz_desk_answers PRIVATE Qt6::Core)
