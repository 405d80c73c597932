# The canvas opens a window, which needs a window system. The tests start kxhost one window after another, so the
# server must not reset when its last client goes: a window that connects while it resets is refused.
set_property(TARGET ${target} PROPERTY KX_TEST_LAUNCHER xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
