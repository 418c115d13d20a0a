# The contact road from "New Ticket" to the next steps, and the turning ring's CPU
# (bench/run-contact-road.sh).
add_executable(contact_road_bench contact_road_bench.cpp)
target_link_libraries(contact_road_bench PRIVATE sendaro_support)
