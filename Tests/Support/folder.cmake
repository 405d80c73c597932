# Tests and benchmarks start from the example host's default configuration.
target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/Host/Resources/HostResources.qrc)
