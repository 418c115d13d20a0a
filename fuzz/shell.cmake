# Release-notes parsing of the shell: Qt Core only, so the fuzz build needs nothing of the GUI.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core)
qrv_add_fuzzer(fuzz_release_notes fuzz_release_notes.cpp
  ${PROJECT_SOURCE_DIR}/app/shell/ReleaseNotes.cpp
  ${PROJECT_SOURCE_DIR}/app/shell/VersionValue.cpp
  ${PROJECT_SOURCE_DIR}/app/shell/FinderNaming.cpp)
target_include_directories(fuzz_release_notes PRIVATE ${PROJECT_SOURCE_DIR}/app/shell)
target_link_libraries(fuzz_release_notes PRIVATE Qt6::Core)
