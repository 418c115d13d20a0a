# The fake desktop file manager that the contact-support window reveals archives in.
add_executable(fake_filemanager1 fake_filemanager1.cpp)
set_target_properties(fake_filemanager1 PROPERTIES AUTOMOC ON)
target_link_libraries(fake_filemanager1 PRIVATE Qt6::Core Qt6::DBus)
