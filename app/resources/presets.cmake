# Pictures of the presets manager: destination images, their "_GREY" forms and the
# connection-test status balls, looked up by name under ":/images/presets/".
file(GLOB _presets_images CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/images/presets/*.png)
qt_add_resources(sendaro_presets presets_images
  PREFIX "/"
  BASE ${CMAKE_CURRENT_SOURCE_DIR}/resources
  FILES ${_presets_images})
