# The Direct3D 12 headers need their Windows-type adapter, which only this folder and its tests see.
target_include_directories(${target} SYSTEM PRIVATE ${KX_DIRECTX_WSL_STUBS} ${KX_DIRECTX_INCLUDE}/directx)
