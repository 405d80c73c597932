# libcurl is loaded the first time a request is made, by the file name of the library that the build finds.
find_library(KX_CURL curl REQUIRED)
file(REAL_PATH "${KX_CURL}" KX_CURL_FILE)
get_filename_component(KX_CURL_NAME "${KX_CURL_FILE}" NAME)
target_compile_definitions(${target} PRIVATE KX_CURL_LIBRARY="${KX_CURL_NAME}")
