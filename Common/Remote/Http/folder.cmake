# libcurl is loaded the first time a request is made, by the name that the dynamic linker would load it by.
kx_library_soname(KX_CURL_SONAME curl)
target_compile_definitions(${target} PRIVATE KX_CURL_LIBRARY="${KX_CURL_SONAME}")
