find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

add_compile_options(-DGTEST_HAS_PTHREAD=1) # GoogleTest's targets define it, so the precompiled header must too.
kx_precompiled_header(kx_test_pch ${KX_COMMON_HEADERS} gmock/gmock.h gtest/gtest.h)

add_library(TestSupport STATIC)
kx_add_folder(TestSupport Tests/Support RECURSE PCH kx_test_pch)
target_link_libraries(TestSupport PUBLIC KXPhotoCore SyncServer GTest::gmock GTest::gtest)
set_source_files_properties(Tests/Support/TestPaths.cpp PROPERTIES COMPILE_DEFINITIONS
    "KX_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\";KX_BINARY_DIR=\"${PROJECT_BINARY_DIR}\"")

if(KX_SANITIZE)
    find_program(KX_SYMBOLIZER NAMES llvm-symbolizer-16 llvm-symbolizer)
endif()

# One program for each folder, named after its last two components: Tests/Platform/Core gives PlatformCoreTests.
# A folder.cmake can put a command in front of it through the target's property KX_TEST_LAUNCHER.
kx_list_folders(folders Tests)
list(FILTER folders EXCLUDE REGEX "^Tests/Support|/Fixtures")
foreach(folder IN LISTS folders)
    string(REGEX REPLACE "^Tests/(.*/)?([^/]+)/([^/]+)$" "\\2\\3" program ${folder})
    string(REGEX REPLACE "^Tests/" "" program ${program}Tests)
    add_executable(${program})
    kx_add_folder(${program} ${folder} PCH kx_test_pch)
    target_link_libraries(${program} PRIVATE TestSupport)
    # A folder.cmake can split a long program into shards through the target's property KX_TEST_SHARDS: each shard
    # is a test of its own, and the shards run side by side.
    get_target_property(shards ${program} KX_TEST_SHARDS)
    if(NOT shards GREATER 1)
        set(shards 1)
    endif()
    math(EXPR last "${shards} - 1")
    foreach(shard RANGE ${last})
        set(test ${program})
        set(shard_env)
        if(shards GREATER 1)
            set(test ${program}.${shard})
            set(shard_env GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${shard})
        endif()
        add_test(NAME ${test} COMMAND env ${shard_env} $<TARGET_PROPERTY:${program},KX_TEST_LAUNCHER>
                 $<TARGET_FILE:${program}> COMMAND_EXPAND_LISTS)
        set_tests_properties(${test} PROPERTIES TIMEOUT 900)
        if(KX_SANITIZE)
            # The leak checker keeps quiet about the suppressions it used, since some tests hold kxhost to an empty
            # standard error; a symbolizer named outright gives the reports their function names and lines.
            #
            # The sanitizer's own record of dynamically loaded libraries' thread-local blocks is switched off: it
            # guesses a block's size from a header that older glibc versions put in front of it, and since glibc now
            # takes these blocks from the intercepted malloc, one that happens to lie 16 bytes past a page boundary is
            # read as such a header. The leak check at exit then scans a made-up range and its tracer dies on a bad
            # address ("Tracer caught signal 11", then "LeakSanitizer has encountered a fatal error") now and then in a
            # program that loads such a library. Without the record those blocks are heap blocks like any other: a
            # pointer held only in one could at worst be reported as a leak, never hidden.
            set_tests_properties(${test} PROPERTIES ENVIRONMENT
                "ASAN_OPTIONS=intercept_tls_get_addr=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Tests/Support/LeakSuppressions.txt:print_suppressions=0;$<$<BOOL:${KX_SYMBOLIZER}>:ASAN_SYMBOLIZER_PATH=${KX_SYMBOLIZER}>")
            # Under the sanitizers a photo's edit or fill through kxhost takes minutes: the programs that run kxhost
            # take turns, so that each has the cores its runs need and finishes within its time.
            if(program MATCHES "^Host")
                set_tests_properties(${test} PROPERTIES RESOURCE_LOCK kxhost TIMEOUT 3600)
            endif()
        endif()
    endforeach()
endforeach()

add_executable(kxbench)
kx_add_folder(kxbench Benchmarks RECURSE PCH kx_test_pch)
target_link_libraries(kxbench PRIVATE TestSupport benchmark::benchmark)
add_dependencies(kxbench kxhost)

add_dependencies(HostSyncTests kxsyncserver kxhost)
