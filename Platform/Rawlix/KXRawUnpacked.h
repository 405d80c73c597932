#pragma once

#include <libraw/libraw.h>

#include <cstddef>
#include <cstdint>

/// What kxrawcheck hands back of its unpack of a file: the fields of LibRaw that unpacking sets, then the sensor's
/// samples, row after row at the pitch that `sizes` gives. The library's process, having let the child take the bytes
/// through the unpack, takes this in place of unpacking them a second time; it checks every figure against its own
/// reading of the file's directories first. Both programs are built against one LibRaw, so its records are copied as
/// they are; their pointers are not used. Not to be included by a widely included header.
struct KXRawUnpackedHeader {
    static constexpr uint32_t kMagic = 0x5552584b; // "KXRU"
    uint32_t magic = 0;
    uint32_t libRawVersion = 0;
    /// Samples of a site: 1 for a mosaic (LibRaw's raw_image), 3 or 4 for its colour images; 0 when nothing follows.
    uint32_t planes = 0;
    uint64_t sampleBytes = 0;
    libraw_colordata_t color;
    libraw_image_sizes_t sizes;
    libraw_iparams_t idata;
    libraw_internal_output_params_t outputParams;
};

/// The argument after the unpack's step that asks kxrawcheck for the handover, and the descriptor that it writes it on.
inline constexpr char kKXRawUnpackedArgument[] = "handover";
inline constexpr int kKXRawUnpackedDescriptor = 3;
