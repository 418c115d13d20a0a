# What `cmake --install` puts in place for a desktop user: the program (finding the library
# beside it in the prefix), a desktop entry and the icon, both named after the bundle
# identifier as desktop environments expect.
include(GNUInstallDirs)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/resources/Info.json.in _sendaro_info)
string(JSON SENDARO_BUNDLE_IDENTIFIER GET "${_sendaro_info}" CFBundleIdentifier)
string(JSON SENDARO_BUNDLE_NAME GET "${_sendaro_info}" CFBundleName)

set_target_properties(sendaro PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS sendaro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/resources/sendaro.desktop.in
  ${CMAKE_CURRENT_BINARY_DIR}/${SENDARO_BUNDLE_IDENTIFIER}.desktop @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${SENDARO_BUNDLE_IDENTIFIER}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/icons/Sendaro.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
  RENAME ${SENDARO_BUNDLE_IDENTIFIER}.png)
