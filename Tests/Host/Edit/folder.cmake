# The round trip looks at the canvas too, which opens a window and needs a window system. The server must not reset
# when its last client goes: the edits open and close windows from several processes at once, and one that connects
# while the server resets is refused ("could not connect to display").
set_property(TARGET ${target} PROPERTY KX_TEST_LAUNCHER xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
