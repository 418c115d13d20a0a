# The task status pictures of the upload clients: ":/images/NewCheckmark.svg" and
# ":/images/NewCross.svg" (drawn by the SVG image plugin, libqt6svg6).
qt_add_resources(sendaro_support_clients cloud_upload_images
  PREFIX "/"
  BASE ${CMAKE_CURRENT_SOURCE_DIR}/resources
  FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/images/NewCheckmark.svg
        ${CMAKE_CURRENT_SOURCE_DIR}/resources/images/NewCross.svg)
