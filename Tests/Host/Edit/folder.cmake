# The round trip looks at the canvas too, which opens a window and needs a window system.
set_property(TARGET ${target} PROPERTY KX_TEST_LAUNCHER xvfb-run -a)
