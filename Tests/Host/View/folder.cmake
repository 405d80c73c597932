# The canvas opens a window, which needs a window system.
set_property(TARGET ${target} PROPERTY KX_TEST_LAUNCHER xvfb-run -a)
