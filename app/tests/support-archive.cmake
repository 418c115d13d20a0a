# Support archive: the diagnostics collector against the real zip, unzip, journalctl and pkexec.
foreach(_suite Unit Copy Run)
  string(TOLOWER ${_suite} _name)
  qrv_add_gtest(NAME support_archive_${_name}_test
    SOURCES ShellTestMain.cpp SupportArchive${_suite}Test.cpp
    LIBS sendaro_support
    LABELS support-archive
    TIMEOUT 600)
  # Another user of the machine, as the engine's tests act it.
  target_include_directories(support_archive_${_name}_test PRIVATE ${PROJECT_SOURCE_DIR}/engine/tests)
endforeach()

# One collection from the command line, as the acceptance check runs it.
add_executable(collect_archive collect_archive.cpp)
target_link_libraries(collect_archive PRIVATE sendaro_support)
set_target_properties(collect_archive PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
add_test(NAME support_archive_collect_test
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support-archive-collect.sh $<TARGET_FILE:collect_archive>)
set_tests_properties(support_archive_collect_test PROPERTIES LABELS support-archive TIMEOUT 300
  ENVIRONMENT "QRV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")

# The desktop session ends mid-collection: a program that quits as Sendaro does, signalled.
add_executable(quit_mid_collection quit_mid_collection.cpp)
target_link_libraries(quit_mid_collection PRIVATE sendaro_support)
set_target_properties(quit_mid_collection PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
qrv_add_gtest(NAME support_archive_quit_test
  SOURCES ShellTestMain.cpp SupportArchiveQuitTest.cpp
  LIBS sendaro_support
  LABELS support-archive
  TIMEOUT 600)
add_dependencies(support_archive_quit_test quit_mid_collection)
