# The contact-support window's symbols: one SVG per system symbol name, drawn in one colour and
# tinted when painted. An .svg needs Qt's SVG icon engine (libqt6svg6) to paint at all.
file(GLOB _support_symbols CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/symbols/*.svg)
qt_add_resources(sendaro_support support_symbols
  PREFIX "/"
  BASE ${CMAKE_CURRENT_SOURCE_DIR}/resources
  FILES ${_support_symbols})
