# The debugging view of the inpainting shows its levels in windows.
target_link_libraries(KXPhotoCore PRIVATE opencv_highgui)
