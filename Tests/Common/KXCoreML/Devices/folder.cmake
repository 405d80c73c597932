# A runtime library with one more device, which the tests load in place of the real one.
add_library(KXFakeRuntime SHARED ${CMAKE_CURRENT_LIST_DIR}/Fixtures/FakeRuntime.cpp)
target_include_directories(KXFakeRuntime SYSTEM PRIVATE ${KX_ONNXRUNTIME_INCLUDE})
target_link_libraries(KXFakeRuntime PRIVATE dl)
target_compile_definitions(KXFakeRuntime PRIVATE KX_REAL_RUNTIME="${KX_ONNXRUNTIME_LIBRARY}")
set_target_properties(KXFakeRuntime PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fake-runtime
                      OUTPUT_NAME onnxruntime SUFFIX .so.1 NO_SONAME ON)
add_dependencies(${target} KXFakeRuntime)
target_compile_definitions(${target} PRIVATE KX_FAKE_RUNTIME_FOLDER="${PROJECT_BINARY_DIR}/fake-runtime")

# And the system's execution-provider catalog, beside it.
add_library(KXFakeCatalog SHARED ${CMAKE_CURRENT_LIST_DIR}/Fixtures/FakeCatalog.cpp)
set_target_properties(KXFakeCatalog PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fake-runtime
                      OUTPUT_NAME Microsoft.Windows.AI.MachineLearning NO_SONAME ON)
add_dependencies(${target} KXFakeCatalog)
