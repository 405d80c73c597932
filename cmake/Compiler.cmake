# Every source is compiled with the same flags, so that one precompiled header serves them all.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_LINK_DEPENDS_NO_SHARED ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)

add_compile_options(-fPIC -fno-semantic-interposition -fno-math-errno
                    -Wall -Wextra -Werror -Wno-missing-field-initializers -Wno-multichar)

if(KX_SANITIZE)
    # The sanitizers' checks keep some loops that ask for vector code scalar, which is no fault of a sanitized build:
    # the request's warning is kept for the optimised ones.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr,function -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer -Wno-pass-failed)
    add_link_options(-fsanitize=address,undefined)
endif()
if(KX_FUZZ) # Coverage for libFuzzer everywhere; only the fuzz targets link its driver.
    add_compile_options(-fsanitize=fuzzer-no-link -DKX_FUZZ)
endif()

find_program(KX_MOLD mold)
if(KX_MOLD)
    add_link_options(-fuse-ld=mold)
endif()

# With paths made relative to the checkout, a second checkout finds the first one's results.
find_program(KX_CCACHE ccache)
if(KX_CCACHE)
    set(CMAKE_CXX_COMPILER_LAUNCHER
        env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1 CCACHE_INODECACHE=1
        CCACHE_SLOPPINESS=pch_defines,time_macros ${KX_CCACHE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL Clang)
        add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
    endif()
endif()

# Makes the target `name`, which holds a precompiled header of the given system headers.
#
# A precompiled header records the path of its source. CMake's own lie in the build folder, so their bytes, and with
# them the cache key of every object file, would differ between checkouts. This one is made from standard input.
function(kx_precompiled_header name)
    list(TRANSFORM ARGN REPLACE "(.+)" "#include <\\1>\n" OUTPUT_VARIABLE lines)
    list(JOIN lines "" text)
    set(source ${PROJECT_BINARY_DIR}/pch/${name}.h)
    set(output ${PROJECT_BINARY_DIR}/pch/${name}.pch)
    file(CONFIGURE OUTPUT ${source} CONTENT "${text}")

    string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
    separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
    get_directory_property(options COMPILE_OPTIONS)
    list(FILTER options EXCLUDE REGEX "^SHELL:")
    set(includes "$<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>")
    set(definitions "$<TARGET_PROPERTY:Qt6::Core,INTERFACE_COMPILE_DEFINITIONS>")
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 ${flags} ${options} "-isystem$<JOIN:${includes},;-isystem>"
                "-D$<JOIN:${definitions},;-D>" $<$<NOT:$<CONFIG:Debug>>:-DQT_NO_DEBUG>
                -Xclang -fno-pch-timestamp -fpch-instantiate-templates -x c++-header - -o ${output} < ${source}
        DEPENDS ${source} ${CMAKE_CXX_COMPILER} $<TARGET_FILE:Qt6::Core>
        WORKING_DIRECTORY /
        COMMENT "Precompiling ${name}"
        COMMAND_EXPAND_LISTS)
    add_custom_target(${name} DEPENDS ${output})
endfunction()

function(kx_use_precompiled_header target name)
    if(CMAKE_CXX_COMPILER_ID STREQUAL Clang)
        add_dependencies(${target} ${name})
        target_compile_options(${target} PRIVATE "SHELL:-Xclang -include-pch -Xclang pch/${name}.pch")
    else()
        target_compile_options(${target} PRIVATE "SHELL:-include pch/${name}.h")
    endif()
endfunction()

set(KX_COMMON_HEADERS
    algorithm array atomic bit chrono cmath condition_variable cstdint cstring deque functional limits list map memory
    mutex numeric optional ranges set shared_mutex span string string_view thread unordered_map unordered_set variant
    vector QtCore/QtCore)
