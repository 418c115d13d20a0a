# desk_bench: the support-desk client against curl on one in-process fake desk (bench/run-desk.sh).
add_executable(desk_bench ${CMAKE_CURRENT_LIST_DIR}/desk_bench.cpp)
target_include_directories(desk_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(desk_bench PRIVATE qrv_fake_desk sendaro_support_clients)
