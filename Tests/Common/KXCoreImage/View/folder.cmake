# The canvas draws through Qt's RHI, which has Vulkan only on a window system.
set_property(TARGET ${target} PROPERTY KX_TEST_LAUNCHER QT_QPA_PLATFORM=xcb xvfb-run -a)
