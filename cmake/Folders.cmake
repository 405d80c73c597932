# Targets are made from folders, so adding a file touches no shared list.

# Globs the patterns into `out` as paths from the repository's root, less those that KX_SKIP matches.
function(kx_glob out mode)
    file(${mode} files CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${ARGN})
    if(KX_SKIP)
        list(FILTER files EXCLUDE REGEX "${KX_SKIP}")
    endif()
    set(${out} ${files} PARENT_SCOPE)
endfunction()

# Lists the folders below the given ones that hold a source file or a kernel.
function(kx_list_folders out)
    set(patterns)
    foreach(root IN LISTS ARGN)
        list(APPEND patterns ${root}/*.cpp ${root}/*.frag ${root}/*.vert ${root}/*.comp)
    endforeach()
    kx_glob(folders GLOB_RECURSE ${patterns})
    list(TRANSFORM folders REPLACE "/[^/]*$" "")
    list(REMOVE_DUPLICATES folders)
    set(${out} ${folders} PARENT_SCOPE)
endfunction()

# Compiles GLSL kernels to SPIR-V and embeds them in `target`, where KX_KERNEL(Name_frag) finds Name.frag.
# They aren't optimised, because that would strip the names by which uniforms are set.
function(kx_embed_kernels target)
    set(folder ${PROJECT_BINARY_DIR}/kernels/${target})
    set(text "#include \"Platform/Core/KXKernel.h\"\n")
    set(modules)
    foreach(kernel IN LISTS ARGN)
        cmake_path(GET kernel FILENAME file)
        string(MAKE_C_IDENTIFIER ${file} name)
        set(module ${folder}/${name}.inc)
        add_custom_command(
            OUTPUT ${module}
            COMMAND ${KX_GLSLC} --target-env=vulkan1.1 -Werror -mfmt=num -I ${PROJECT_SOURCE_DIR}
                    -MD -MF ${module}.d -o ${module} ${PROJECT_SOURCE_DIR}/${kernel}
            DEPENDS ${kernel}
            DEPFILE ${module}.d
            COMMENT "Compiling kernel ${kernel}")
        list(APPEND modules ${module})
        string(APPEND text
            "static constexpr uint32_t ${name}[] = {\n#include \"${name}.inc\"\n};\nKX_DEFINE_KERNEL(${name})\n")
    endforeach()
    file(CONFIGURE OUTPUT ${folder}/Kernels.cpp CONTENT "${text}")
    set_source_files_properties(${folder}/Kernels.cpp PROPERTIES OBJECT_DEPENDS "${modules}" SKIP_AUTOGEN ON)
    target_sources(${target} PRIVATE ${folder}/Kernels.cpp)
endfunction()

# Gives `target` the sources, Qt resources and kernels of a folder. A file "folder.cmake" in it can add to `target`.
function(kx_add_folder target folder)
    cmake_parse_arguments(arg "RECURSE" "PCH" "" ${ARGN})
    set(mode GLOB)
    if(arg_RECURSE)
        set(mode GLOB_RECURSE)
    endif()
    kx_glob(files ${mode} ${folder}/*)
    foreach(kind "sources=cpp|h|qrc" "kernels=frag|vert|comp" "scripts=cmake")
        string(REGEX MATCH "(.*)=(.*)" kind "${kind}")
        set(list ${CMAKE_MATCH_1})
        set(${list} ${files})
        list(FILTER ${list} INCLUDE REGEX "\\.(${CMAKE_MATCH_2})$")
    endforeach()

    target_sources(${target} PRIVATE ${sources})
    target_link_libraries(${target} PRIVATE kx_dependencies)
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON AUTOGEN_ORIGIN_DEPENDS OFF AUTOGEN_PARALLEL 2)
    kx_use_precompiled_header(${target} ${arg_PCH})
    if(kernels)
        kx_embed_kernels(${target} ${kernels})
    endif()
    foreach(script IN LISTS scripts)
        include(${script})
    endforeach()
endfunction()
