# What `cmake --install` puts in place for programs built on the library: the shared library
# with its SONAME link, its headers under include/QRVStreamingEngine/ (web/ and rtmp/ below,
# as the headers include them) and a package for find_package(QRVStreamingEngine).
include(CMakePackageConfigHelpers)

set(_qrv_pkg_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QRVStreamingEngine)
set(_qrv_header_dir ${CMAKE_INSTALL_INCLUDEDIR}/QRVStreamingEngine)

install(TARGETS QRVStreamingEngine EXPORT QRVStreamingEngineTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

file(GLOB _qrv_flat_headers CONFIGURE_DEPENDS
  platform/*.h platform/media/*.h presets/*.h streaming/engine/*.h streaming/media/*.h)
# The FFmpeg engine's shared helpers stay inside the library.
list(FILTER _qrv_flat_headers EXCLUDE REGEX "Internal\\.h$")
install(FILES ${_qrv_flat_headers} DESTINATION ${_qrv_header_dir})
foreach(_sub web rtmp)
  file(GLOB _qrv_sub_headers CONFIGURE_DEPENDS streaming/${_sub}/*.h)
  install(FILES ${_qrv_sub_headers} DESTINATION ${_qrv_header_dir}/${_sub})
endforeach()

install(EXPORT QRVStreamingEngineTargets NAMESPACE QRVStreamingEngine:: DESTINATION ${_qrv_pkg_dir})
configure_package_config_file(QRVStreamingEngineConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/QRVStreamingEngineConfig.cmake INSTALL_DESTINATION ${_qrv_pkg_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QRVStreamingEngineConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/QRVStreamingEngineConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/QRVStreamingEngineConfigVersion.cmake DESTINATION ${_qrv_pkg_dir})
