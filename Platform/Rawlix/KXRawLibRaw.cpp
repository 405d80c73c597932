#include "Platform/Rawlix/KXRawLibRaw.h"

#include "Platform/Rawlix/KXRawUnpacked.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

/// The least side of a picture that a crop may leave, as of any sensor that is read.
constexpr int kSmallestCropSide = 6;

} // namespace

_KXSize KXRawLibRaw::visibleSize() const
{
    const libraw_image_sizes_t& sizes = imgdata.sizes;
    return {std::min<int>(sizes.width, sizes.raw_width - sizes.left_margin),
            std::min<int>(sizes.height, sizes.raw_height - sizes.top_margin)};
}

_KXRect KXRawLibRaw::defaultCrop() const
{
    const libraw_image_sizes_t& sizes = imgdata.sizes;
    const _KXSize visible = visibleSize();
    const _KXRect whole {0, 0, visible.width, visible.height};
    if (!imgdata.idata.dng_version || sizes.pixel_aspect != 1)
        return whole;
    const unsigned directories = std::min<unsigned>(libraw_internal_data.identify_data.tiff_nifds, LIBRAW_IFD_MAXCOUNT);
    const INT64 unpacked = libraw_internal_data.unpacker_data.data_offset;
    const auto found = std::find_if(tiff_ifd, tiff_ifd + directories, [&](const tiff_ifd_t& directory) {
        return directory.offset == unpacked && directory.t_width == sizes.raw_width
            && directory.t_height == sizes.raw_height;
    });
    if (found == tiff_ifd + directories || !(found->dng_levels.parsedfields & LIBRAW_DNGFM_CROPSIZE))
        return whole;
    // The origin is measured from the active area's corner, and is 0 where the file gives none.
    const unsigned* crop = found->dng_levels.default_crop;
    const bool hasOrigin = found->dng_levels.parsedfields & LIBRAW_DNGFM_CROPORIGIN;
    const int64_t left = hasOrigin ? crop[0] : 0;
    const int64_t top = hasOrigin ? crop[1] : 0;
    const int64_t width = crop[2];
    const int64_t height = crop[3];
    if (width < kSmallestCropSide || height < kSmallestCropSide || left + width > whole.width
        || top + height > whole.height)
        return whole;
    return {int(left), int(top), int(width), int(height)};
}

bool KXRawLibRaw::adoptUnpacked(std::span<const uint8_t> handover)
{
    if (handover.size() < sizeof(KXRawUnpackedHeader) || imgdata.rawdata.raw_alloc
        || !(imgdata.progress_flags & LIBRAW_PROGRESS_IDENTIFY) || (imgdata.progress_flags & LIBRAW_PROGRESS_LOAD_RAW))
        return false;
    const auto header = std::make_unique<KXRawUnpackedHeader>();
    std::memcpy(static_cast<void*>(header.get()), handover.data(), sizeof(KXRawUnpackedHeader));
    if (header->magic != KXRawUnpackedHeader::kMagic || header->libRawVersion != LIBRAW_VERSION)
        return false;
    const uint32_t planes = header->planes;
    const libraw_image_sizes_t& sizes = header->sizes;
    if (planes != 1 && planes != 3 && planes != 4)
        return false;
    // The unpack sets the pitch of the rows and the masked areas at the sensor's edges, from which it reads black
    // levels; every other size is the one that the file's directories give here.
    libraw_image_sizes_t expected = imgdata.sizes;
    expected.raw_pitch = sizes.raw_pitch;
    std::memcpy(expected.mask, sizes.mask, sizeof(sizes.mask));
    if (std::memcmp(&expected, &sizes, sizeof(sizes)) != 0)
        return false;
    const uint64_t rowBytes = uint64_t(sizes.raw_width) * planes * sizeof(ushort);
    if (sizes.raw_width == 0 || sizes.raw_height == 0 || sizes.raw_pitch % sizeof(ushort) != 0
        || sizes.raw_pitch < rowBytes || header->sampleBytes != uint64_t(sizes.raw_pitch) * sizes.raw_height
        || handover.size() - sizeof(KXRawUnpackedHeader) != header->sampleBytes)
        return false;
    void* samples = malloc(size_t(header->sampleBytes));
    if (!samples)
        return false;
    std::memcpy(samples, handover.data() + sizeof(KXRawUnpackedHeader), size_t(header->sampleBytes));

    // The records as the unpack left them, but for the pointers to what this LibRaw holds itself.
    void* profile = imgdata.color.profile;
    char* xmp = imgdata.idata.xmpdata;
    const unsigned xmpLength = imgdata.idata.xmplen;
    imgdata.color = header->color;
    imgdata.color.profile = profile;
    imgdata.idata = header->idata;
    imgdata.idata.xmpdata = xmp;
    imgdata.idata.xmplen = xmpLength;
    imgdata.sizes = sizes;
    libraw_internal_data.internal_output_params = header->outputParams;

    libraw_rawdata_t& data = imgdata.rawdata;
    data.raw_alloc = samples;
    data.raw_image = planes == 1 ? static_cast<ushort*>(samples) : nullptr;
    data.color3_image = planes == 3 ? static_cast<ushort(*)[3]>(samples) : nullptr;
    data.color4_image = planes == 4 ? static_cast<ushort(*)[4]>(samples) : nullptr;
    std::memmove(&data.color, &imgdata.color, sizeof(imgdata.color));
    std::memmove(&data.sizes, &imgdata.sizes, sizeof(imgdata.sizes));
    std::memmove(&data.iparams, &imgdata.idata, sizeof(imgdata.idata));
    std::memmove(&data.ioparams, &libraw_internal_data.internal_output_params,
                 sizeof(libraw_internal_data.internal_output_params));
    imgdata.progress_flags |= LIBRAW_PROGRESS_LOAD_RAW;
    return true;
}
