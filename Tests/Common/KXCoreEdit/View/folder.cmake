# The canvas draws through Qt's RHI, which has Vulkan only on a window system.
set_property(TARGET ${target} PROPERTY KX_TEST_LAUNCHER QT_QPA_PLATFORM=xcb xvfb-run -a)
# Touch input is made with Qt's test touch devices.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
target_link_libraries(${target} PRIVATE Qt6::Test)
