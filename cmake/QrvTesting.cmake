# qrv_add_gtest(NAME <target> SOURCES ... [LIBS ...] [LABELS ...] [LAUNCHER <cmd> ...] [TIMEOUT s])
# One GoogleTest binary registered as one CTest test. A LAUNCHER runs the binary inside
# a harness (private keyring, loopback servers) that starts and stops its peers.
function(qrv_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;LAUNCHER;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_LAUNCHER} $<TARGET_FILE:${T_NAME}>)
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QRV_SOURCE_DIR=${PROJECT_SOURCE_DIR};QRV_BUILD_DIR=${PROJECT_BINARY_DIR};${T_ENV}")
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# Every slice of a test tree adds its targets in a fragment of its own (<folder>/*.cmake),
# so adding a suite never touches a shared list.
macro(qrv_include_fragments)
  file(GLOB _qrv_fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _qrv_fragments)
  foreach(_f IN LISTS _qrv_fragments)
    include(${_f})
  endforeach()
endmacro()
