# Most sync tests wait on a loopback server's polls and the controller's gathering waits, so the program runs long
# while it uses little of the machine: its shards run side by side.
set_property(TARGET ${target} PROPERTY KX_TEST_SHARDS 4)
