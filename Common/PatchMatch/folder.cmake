# The debugging view of the inpainting shows its levels in OpenCV's windows, whose library is loaded only then: linked,
# it would bring a second window system into every program at start-up.
find_library(KX_OPENCV_HIGHGUI opencv_highgui REQUIRED)
file(REAL_PATH "${KX_OPENCV_HIGHGUI}" KX_OPENCV_HIGHGUI_FILE)
get_filename_component(KX_OPENCV_HIGHGUI_NAME "${KX_OPENCV_HIGHGUI_FILE}" NAME)
target_compile_definitions(${target} PRIVATE KX_OPENCV_HIGHGUI_LIBRARY="${KX_OPENCV_HIGHGUI_NAME}")
