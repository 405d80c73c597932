# The debugging view of the inpainting shows its levels in OpenCV's windows, whose library is loaded only then: linked,
# it would bring a second window system into every program at start-up.
kx_library_soname(KX_OPENCV_HIGHGUI_SONAME opencv_highgui)
target_compile_definitions(${target} PRIVATE KX_OPENCV_HIGHGUI_LIBRARY="${KX_OPENCV_HIGHGUI_SONAME}")
