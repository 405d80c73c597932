#include "Platform/Rawlix/KXRawLibRaw.h"

#include <algorithm>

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
