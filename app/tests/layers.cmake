# The program's layers hold: no folder includes a header of a layer above it or of a sibling,
# plain or through "../"; the self-test adds such includes to a copy and expects each caught.
add_test(NAME ProgramLayers COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-layers.sh ${PROJECT_SOURCE_DIR}/app)
add_test(NAME ProgramLayersSelfTest
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-layers.sh --self-test ${PROJECT_SOURCE_DIR}/app)
set_tests_properties(ProgramLayers ProgramLayersSelfTest PROPERTIES LABELS layers TIMEOUT 120)
