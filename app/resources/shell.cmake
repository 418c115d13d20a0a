# The program's information dictionary, built from cache values so a release sets its versions
# and crash-reporting keys on the cmake command line.
set(SENDARO_SHORT_VERSION "${PROJECT_VERSION}" CACHE STRING "Marketing version (may hold b<n> for betas)")
set(SENDARO_BUILD_VERSION "1" CACHE STRING "Build number")
set(SENDARO_HOCKEYAPP_ID "" CACHE STRING "HockeyApp identifier")
set(SENDARO_APPCENTER_ID "" CACHE STRING "App Center identifier")
set(SENDARO_BUGSNAG_API_KEY "" CACHE STRING "Bugsnag API key")
set(SENDARO_DOWNLOAD_URL "https://www.quorvelmedia.com/downloads/" CACHE STRING "Download page")
set(SENDARO_RELEASE_NOTES_URL "https://www.quorvelmedia.com/support/release-notes/" CACHE STRING "Release-notes service")
set(SENDARO_HELP_CENTER_URL "https://help.quorvelmedia.com" CACHE STRING "Help centre (its page is this address with the path /hc)")
set(SENDARO_MAKER_WEB_URL "https://www.quorvelmedia.com" CACHE STRING "The maker's web site (manuals, file upload page)")
set(SENDARO_YOUTUBE_CHANNEL_URL "https://www.youtube.com/@quorvelmedia" CACHE STRING "The maker's YouTube channel")
set(SENDARO_DESK_SUPPORT_EMAIL "support@quorvelmedia.com" CACHE STRING "Support-desk account the program signs in with")

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/resources/Info.json.in ${CMAKE_CURRENT_BINARY_DIR}/Info.json @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/Info.json PROPERTIES QT_RESOURCE_ALIAS Info.json)
qt_add_resources(sendaro_shell sendaro_info PREFIX "/" FILES ${CMAKE_CURRENT_BINARY_DIR}/Info.json)
