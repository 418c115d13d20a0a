# Listing the presets folder and keeping secrets in the keyring, against their Python references.
add_executable(list_presets ${CMAKE_CURRENT_LIST_DIR}/list_presets.cpp)
target_link_libraries(list_presets PRIVATE QRVStreamingEngine)
add_executable(keyring_presets ${CMAKE_CURRENT_LIST_DIR}/keyring_presets.cpp)
target_link_libraries(keyring_presets PRIVATE QRVStreamingEngine)
