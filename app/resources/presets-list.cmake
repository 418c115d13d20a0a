# The export's keyring re-authentication talks to the Secret Service directly.
pkg_check_modules(SENDARO_SECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(sendaro_presets PUBLIC PkgConfig::SENDARO_SECRET)
