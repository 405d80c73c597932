# ONNX Runtime is loaded at run time, so only its headers are compiled against. The library is put beside ours.
set(runtime ${PROJECT_SOURCE_DIR}/build/onnxruntime)
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/fetch-onnxruntime.sh ${runtime} COMMAND_ERROR_IS_FATAL ANY)

find_path(KX_ONNXRUNTIME_INCLUDE onnxruntime/onnxruntime_c_api.h PATHS ${runtime}/include REQUIRED)
target_include_directories(kx_dependencies SYSTEM INTERFACE ${KX_ONNXRUNTIME_INCLUDE})

set(KX_ONNXRUNTIME_LIBRARY ${runtime}/lib/libonnxruntime.so.1)
file(MAKE_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
file(CREATE_LINK ${KX_ONNXRUNTIME_LIBRARY} ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/libonnxruntime.so.1 SYMBOLIC)
