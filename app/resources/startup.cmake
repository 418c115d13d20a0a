# Images of the shell's windows: the program's icon, under the bundle's name (about panel) and
# under its icon-file name (Full Disk Access guide), and the maker's logo.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/resources/icons/Sendaro.png ${CMAKE_CURRENT_BINARY_DIR}/icons/sendaro.png COPYONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/icons/sendaro.png PROPERTIES QT_RESOURCE_ALIAS icons/sendaro.png)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/resources/icons/Sendaro.png PROPERTIES QT_RESOURCE_ALIAS icons/Sendaro.png)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/resources/images/LogoQuorvel.png PROPERTIES QT_RESOURCE_ALIAS images/LogoQuorvel.png)
qt_add_resources(sendaro_shell sendaro_startup_images PREFIX "/"
  FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/icons/Sendaro.png
        ${CMAKE_CURRENT_BINARY_DIR}/icons/sendaro.png
        ${CMAKE_CURRENT_SOURCE_DIR}/resources/images/LogoQuorvel.png)
