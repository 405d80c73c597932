# Photoshop files are read with ImageMagick's Magick++ (KXImageCodecPSD.cpp, which sets its quantum macros itself so
# that the precompiled header stays the same for every file).
pkg_check_modules(Magick REQUIRED IMPORTED_TARGET Magick++)
set_property(TARGET PkgConfig::Magick PROPERTY INTERFACE_COMPILE_OPTIONS "")
set_property(TARGET PkgConfig::Magick PROPERTY INTERFACE_LINK_OPTIONS "")
target_link_libraries(${target} PRIVATE PkgConfig::Magick)
target_link_libraries(KXPhotoCore PRIVATE PkgConfig::Magick)
# libheif is loaded the first time a HEIF file is read or written, by the name that the dynamic linker would load it by.
kx_library_soname(KX_HEIF_SONAME heif)
target_compile_definitions(${target} PRIVATE KX_HEIF_LIBRARY="${KX_HEIF_SONAME}")
# JPEG XL is read and written with libjxl and its thread pool.
pkg_check_modules(JXL REQUIRED IMPORTED_TARGET libjxl libjxl_threads)
target_link_libraries(${target} PRIVATE PkgConfig::JXL)
target_link_libraries(KXPhotoCore PRIVATE PkgConfig::JXL)
