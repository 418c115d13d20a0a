# Images of the shell's windows: the program's icon (named after CFBundleName) and the maker's logo.
qt_add_resources(sendaro_core sendaro_startup_images PREFIX "/"
  BASE ${CMAKE_CURRENT_SOURCE_DIR}/resources
  FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/icons/Sendaro.png
        ${CMAKE_CURRENT_SOURCE_DIR}/resources/images/LogoQuorvel.png)
