# The fake desktop notification server that the shell's notification tests talk to.
add_executable(fake_notifyd fake_notifyd.cpp)
set_target_properties(fake_notifyd PROPERTIES AUTOMOC ON)
target_link_libraries(fake_notifyd PRIVATE Qt6::Core Qt6::DBus)
