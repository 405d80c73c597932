# One libFuzzer program for each source in Fuzz/: Fuzz/FuzzPropertyList.cpp gives FuzzPropertyList.
kx_glob(targets GLOB Fuzz/Fuzz*.cpp)
foreach(source IN LISTS targets)
    cmake_path(GET source STEM program)
    add_executable(${program} ${source})
    target_link_libraries(${program} PRIVATE KXPhotoCore kx_dependencies)
    target_link_options(${program} PRIVATE -fsanitize=fuzzer)
    kx_use_precompiled_header(${program} kx_pch)
endforeach()

# Writes the starting corpora: kxfuzzseeds FOLDER.
add_executable(kxfuzzseeds Fuzz/Seeds/KXFuzzSeeds.cpp Tests/Support/SyntheticDNG.cpp)
target_link_libraries(kxfuzzseeds PRIVATE KXPhotoCore kx_dependencies)
kx_use_precompiled_header(kxfuzzseeds kx_pch)
