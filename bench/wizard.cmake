# The wizard's support-folder copies and folder zipper against cp -a and zip (bench/run-wizard.sh).
add_executable(wizard_bench wizard_bench.cpp)
target_link_libraries(wizard_bench PRIVATE sendaro_support_wizard)
