# The runtime that refuses to start on request, from the devices' tests.
add_dependencies(${target} KXFakeRuntime)
target_compile_definitions(${target} PRIVATE KX_FAKE_RUNTIME_FOLDER="${PROJECT_BINARY_DIR}/fake-runtime")
