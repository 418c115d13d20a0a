# Support archive: the system report's text parsers and the secrets filter. Qt Core only.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core)
set(_support_dir ${PROJECT_SOURCE_DIR}/app/support)
qrv_add_fuzzer(fuzz_system_report fuzz_system_report.cpp
  ${_support_dir}/SystemReport.cpp ${_support_dir}/SupportDeskFormFields.cpp)
qrv_add_fuzzer(fuzz_secrets_filter fuzz_secrets_filter.cpp ${_support_dir}/SecretsFilter.cpp)
foreach(_target fuzz_system_report fuzz_secrets_filter)
  target_include_directories(${_target} PRIVATE ${_support_dir})
  target_link_libraries(${_target} PRIVATE Qt6::Core)
endforeach()
