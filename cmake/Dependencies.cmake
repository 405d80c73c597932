# `kx_dependencies` carries the include paths and libraries that every folder may use. The linker keeps only those
# that a binary really calls.
find_package(Threads REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS
    Core Concurrent Core5Compat DBus Gui Network NetworkAuth Positioning ShaderTools Widgets)
find_package(PkgConfig REQUIRED)
pkg_check_modules(Packages REQUIRED IMPORTED_TARGET
    eigen3 exiv2 glm lcms2 lensfun libcurl libdeflate libheif libjpeg libpng libraw_r libtiff-4 libwebp libwebpdemux libwebpmux
    libzip spirv-cross-c-shared zlib)
find_program(KX_GLSLC glslc REQUIRED)
# The Direct3D 12 headers, built for this platform through their own Windows-type adapter.
find_path(KX_DIRECTX_INCLUDE directx/d3d12.h REQUIRED)
find_path(KX_DIRECTX_WSL_STUBS basetsd.h PATHS ${KX_DIRECTX_INCLUDE}/wsl/stubs NO_DEFAULT_PATH REQUIRED)
# Direct3D 12 over Vulkan. Only its libraries are shared: the Direct3D folder declares the few entry points it calls.
pkg_check_modules(KX_VKD3D REQUIRED libvkd3d libvkd3d-shader libvkd3d-utils)
find_program(KX_VKD3D_COMPILER vkd3d-compiler REQUIRED)
find_path(KX_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)

add_library(kx_dependencies INTERFACE)
target_include_directories(kx_dependencies INTERFACE ${PROJECT_SOURCE_DIR})
target_include_directories(kx_dependencies SYSTEM INTERFACE ${KX_OPENCV_INCLUDE})
target_link_options(kx_dependencies INTERFACE LINKER:--as-needed)
target_link_libraries(kx_dependencies INTERFACE
    Qt6::Core Qt6::Concurrent Qt6::Core5Compat Qt6::DBus Qt6::Gui Qt6::GuiPrivate Qt6::Network Qt6::NetworkAuth
    Qt6::Positioning Qt6::ShaderTools Qt6::ShaderToolsPrivate Qt6::Widgets Qt6::WidgetsPrivate
    PkgConfig::Packages leveldb spirv-cross-glsl spirv-cross-core
    opencv_calib3d opencv_core opencv_features2d opencv_flann opencv_imgproc opencv_objdetect opencv_video
    ${KX_VKD3D_LINK_LIBRARIES} Threads::Threads ${CMAKE_DL_LIBS})

# LibRaw's package asks for OpenMP, which only its own sources use.
set_property(TARGET PkgConfig::Packages PROPERTY INTERFACE_COMPILE_OPTIONS "")
set_property(TARGET PkgConfig::Packages PROPERTY INTERFACE_LINK_OPTIONS "")

kx_precompiled_header(kx_pch ${KX_COMMON_HEADERS})

# Gives `variable` the name by which the dynamic linker loads the library `name` that a binary links, its SONAME
# (libcurl.so.4), read from the file: a library that is loaded at first use is found after a minor update of its
# package, as a linked one is.
function(kx_library_soname variable name)
    find_library(KX_LIBRARY_${name} ${name} REQUIRED)
    find_program(KX_READELF NAMES ${CMAKE_READELF} readelf llvm-readelf REQUIRED)
    execute_process(COMMAND ${KX_READELF} -d ${KX_LIBRARY_${name}} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
    if(NOT dynamic MATCHES "\\(SONAME\\)[^[]*\\[([^]]+)\\]")
        message(FATAL_ERROR "${KX_LIBRARY_${name}} has no SONAME")
    endif()
    set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
