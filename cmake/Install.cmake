# Installs the library, its headers, the example host, and a package: `find_package(KXPhotoCore)` gives KX::PhotoCore.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(headers ${CMAKE_INSTALL_INCLUDEDIR}/KXPhotoCore)
set(package ${CMAKE_INSTALL_LIBDIR}/cmake/KXPhotoCore)

set_target_properties(KXPhotoCore PROPERTIES EXPORT_NAME PhotoCore)
target_compile_features(KXPhotoCore INTERFACE cxx_std_20)
# The library's headers count on the standard library and Qt Core that its sources have precompiled, so a program
# that uses them is given the same headers first.
configure_file(${PROJECT_BINARY_DIR}/pch/kx_pch.h ${PROJECT_BINARY_DIR}/KXPhotoCorePrelude.h COPYONLY)
target_compile_options(KXPhotoCore INTERFACE
    "$<INSTALL_INTERFACE:-Wno-multichar;SHELL:-include $<INSTALL_PREFIX>/${headers}/KXPhotoCorePrelude.h>")
# The viewer's headers use QRhi, which Qt keeps private.
target_link_libraries(KXPhotoCore INTERFACE Qt6::Core Qt6::Gui Qt6::GuiPrivate Qt6::Widgets)
target_include_directories(KXPhotoCore SYSTEM INTERFACE $<INSTALL_INTERFACE:${KX_OPENCV_INCLUDE}>)
set_target_properties(kxhost kxsyncserver PROPERTIES INSTALL_RPATH $ORIGIN/../${CMAKE_INSTALL_LIBDIR})

install(TARGETS KXPhotoCore EXPORT KXPhotoCoreTargets INCLUDES DESTINATION ${headers})
install(TARGETS kxhost kxsyncserver kxrawcheck)
install(FILES ${KX_ONNXRUNTIME_LIBRARY} TYPE LIB)
install(DIRECTORY Common Platform DESTINATION ${headers} FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/KXPhotoCorePrelude.h DESTINATION ${headers})
if(NOT KX_ONNXRUNTIME_INCLUDE STREQUAL /usr/include) # Those that configuring fetched, which the system lacks.
    install(DIRECTORY ${KX_ONNXRUNTIME_INCLUDE}/onnxruntime DESTINATION ${headers})
endif()
install(EXPORT KXPhotoCoreTargets NAMESPACE KX:: DESTINATION ${package})

write_basic_package_version_file(${PROJECT_BINARY_DIR}/KXPhotoCoreConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES cmake/KXPhotoCoreConfig.cmake ${PROJECT_BINARY_DIR}/KXPhotoCoreConfigVersion.cmake DESTINATION ${package})
