# The small Secret Service provider that shows the keyring steps working with any provider.
add_executable(fake_secret_service fake_secret_service.cpp)
target_link_libraries(fake_secret_service PRIVATE Qt6::Core Qt6::DBus)
