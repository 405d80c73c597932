/*
 * Fills a LibRaw object's samples and records without running its own `unpack`: from what another
 * process unpacked, from a DNG's lossless JPEG tiles, or from one lossless JPEG stream laid in
 * slices. Both decoders write through the colour curve into a new buffer and hand it to
 * `finishUnpack`, which works out the black levels. The three ways end in `keepRecords`, which
 * copies the records beside the samples and marks them loaded, so that a second attempt is
 * refused. Until a way is sure to succeed it leaves the object's fields alone, and the caller can
 * still turn to `unpack`. The crop and the visible size need only an identified file.
 */
#include "Platform/Rawlix/KXRawLibRaw.h"

#include "Platform/Core/KXParallel.h"
#include "Platform/Rawlix/KXRawLosslessJPEG.h"
#include "Platform/Rawlix/KXRawUnpacked.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

/// The least side of a picture that a crop may leave, as of any sensor that is read.
constexpr int kSmallestCropSide = 6;

} // namespace

_KXSize KXRawLibRaw::visibleSize() const
{
    // The margin and the picture's side together may pass the sensor's edge, so the smaller wins:
    // a raw width of 6000 with a left margin of 100 and a width of 5950 gives 5900.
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
    // The count comes from the file; the limit keeps the search within the fixed array of
    // directories.
    const unsigned directories = std::min<unsigned>(libraw_internal_data.identify_data.tiff_nifds, LIBRAW_IFD_MAXCOUNT);
    const INT64 unpacked = libraw_internal_data.unpacker_data.data_offset;
    // A DNG may hold several directories, each with its own crop. The one that is unpacked is
    // known by the offset of its data and its size together.
    const auto found = std::find_if(tiff_ifd, tiff_ifd + directories, [&](const tiff_ifd_t& directory) {
        return directory.offset == unpacked && directory.t_width == sizes.raw_width
            && directory.t_height == sizes.raw_height;
    });
    if (found == tiff_ifd + directories || !(found->dng_levels.parsedfields & LIBRAW_DNGFM_CROPSIZE))
        return whole;
    // The origin is measured from the active area's corner, and is 0 where the file gives none.
    const unsigned* crop = found->dng_levels.default_crop;
    const bool hasOrigin = found->dng_levels.parsedfields & LIBRAW_DNGFM_CROPORIGIN;
    // The crop's values are unsigned 32-bit numbers from the file. In 64 bits their sums can't
    // wrap: 4294967295 + 100 stays above the width and is refused, where 32 bits would give 99.
    const int64_t left = hasOrigin ? crop[0] : 0;
    const int64_t top = hasOrigin ? crop[1] : 0;
    const int64_t width = crop[2];
    const int64_t height = crop[3];
    if (width < kSmallestCropSide || height < kSmallestCropSide || left + width > whole.width
        || top + height > whole.height)
        return whole;
    return {int(left), int(top), int(width), int(height)};
}

// The handover is a header with the samples right behind it. Every check and the allocation come
// before the first write to `imgdata`, which is what lets a refusal leave the object as it was.
bool KXRawLibRaw::adoptUnpacked(std::span<const uint8_t> handover)
{
    // The size check comes first: the copy of the header and the later subtraction of its size
    // both rely on it.
    if (handover.size() < sizeof(KXRawUnpackedHeader) || imgdata.rawdata.raw_alloc
        || !(imgdata.progress_flags & LIBRAW_PROGRESS_IDENTIFY) || (imgdata.progress_flags & LIBRAW_PROGRESS_LOAD_RAW))
        return false;
    // The copy gives the records their alignment, whatever the span's. It lies on the heap because
    // the colour record, with its curve of 65536 entries, is large for a thread's stack.
    const auto header = std::make_unique<KXRawUnpackedHeader>();
    std::memcpy(static_cast<void*>(header.get()), handover.data(), sizeof(KXRawUnpackedHeader));
    // The records travel as plain memory, whose layout may differ between LibRaw versions, so the
    // version must match exactly.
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
    // For a raw width of 6000 and three planes a row needs 36000 bytes. With that pitch and 4000
    // rows, the header and the bytes behind it must both come to exactly 144000000. The products
    // are taken in 64 bits, so that large sizes can't wrap into a match.
    const uint64_t rowBytes = uint64_t(sizes.raw_width) * planes * sizeof(ushort);
    if (sizes.raw_width == 0 || sizes.raw_height == 0 || sizes.raw_pitch % sizeof(ushort) != 0
        || sizes.raw_pitch < rowBytes || header->sampleBytes != uint64_t(sizes.raw_pitch) * sizes.raw_height
        || handover.size() - sizeof(KXRawUnpackedHeader) != header->sampleBytes)
        return false;
    // Within this class `malloc`, `calloc` and `free` are LibRaw's own members, whose memory
    // manager keeps track of the block. A buffer for `raw_alloc` must come from them.
    void* samples = malloc(size_t(header->sampleBytes));
    if (!samples)
        return false;
    std::memcpy(samples, handover.data() + sizeof(KXRawUnpackedHeader), size_t(header->sampleBytes));

    // The records as the unpack left them, but for the pointers to what this LibRaw holds itself.
    void* profile = imgdata.color.profile;
    char* xmp = imgdata.idata.xmpdata;
    const unsigned xmpLength = imgdata.idata.xmplen;
    // The pointers in the header are addresses in the process that wrote it and mean nothing here.
    // The assignments overwrite this object's own, so these are set aside before and put back
    // after, the XMP length along with its buffer.
    imgdata.color = header->color;
    imgdata.color.profile = profile;
    imgdata.idata = header->idata;
    imgdata.idata.xmpdata = xmp;
    imgdata.idata.xmplen = xmpLength;
    imgdata.sizes = sizes;
    libraw_internal_data.internal_output_params = header->outputParams;

    // `raw_alloc` owns the block; just one of the three typed pointers views it, by the number of
    // planes, and the others are null.
    libraw_rawdata_t& data = imgdata.rawdata;
    data.raw_alloc = samples;
    data.raw_image = planes == 1 ? static_cast<ushort*>(samples) : nullptr;
    data.color3_image = planes == 3 ? static_cast<ushort(*)[3]>(samples) : nullptr;
    data.color4_image = planes == 4 ? static_cast<ushort(*)[4]>(samples) : nullptr;
    keepRecords();
    return true;
}

// Reads the table of tile offsets, then decodes the tiles in parallel into one sensor buffer,
// which the object takes over only when no tile failed.
bool KXRawLibRaw::unpackLosslessDNGTiles(std::span<const uint8_t> file)
{
    constexpr unsigned kLosslessJPEG = 7;
    const unpacker_data_t& unpacker = libraw_internal_data.unpacker_data;
    libraw_image_sizes_t& sizes = imgdata.sizes;
    if (!unpacksWith("lossless_dng_load_raw()"))
        return false;
    // A mosaic of one sample a site, in tiles, with no masked areas from which the unpack would read black levels.
    const int masked = maskedAreas();
    if (!imgdata.idata.dng_version || !imgdata.idata.filters || unpacker.tiff_samples != 1
        || unpacker.tiff_compress != kLosslessJPEG || unpacker.tile_width == 0 || unpacker.tile_length == 0
        || unpacker.tile_width >= unsigned(INT_MAX) || unpacker.tile_length >= unsigned(INT_MAX) || masked > 0
        || imgdata.params.shot_select != 0 || sizes.raw_width == 0 || sizes.raw_height == 0
        || sizes.raw_width < sizes.width + sizes.left_margin || sizes.raw_height < sizes.height + sizes.top_margin)
        return false;

    // Rounded up, so that a partial tile at the edge counts: 6000 columns in tiles of 256 make 24.
    // The limit on the tile's sides above keeps the sum from wrapping.
    const unsigned across = (sizes.raw_width + unpacker.tile_width - 1) / unpacker.tile_width;
    const unsigned down = (sizes.raw_height + unpacker.tile_length - 1) / unpacker.tile_length;
    const uint64_t tiles = uint64_t(across) * down;
    const uint64_t offsets = uint64_t(unpacker.data_offset);
    // `data_offset` leads to a table of four-byte offsets, one a tile. It must lie within the file
    // before the vector is sized, which also bounds the number of tiles by the file's length.
    if (unpacker.data_offset < 0 || offsets + 4 * tiles > file.size())
        return false;
    // 0x4949 is TIFF's "II", the low byte first. The bytes 00 10 00 00 are then 4096; in the other
    // order they are 1048576.
    const bool little = unpacker.order == 0x4949;
    std::vector<uint64_t> starts(tiles);
    for (uint64_t tile = 0; tile < tiles; ++tile) {
        const uint8_t* at = file.data() + offsets + 4 * tile;
        starts[tile] = little ? uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24
                              : uint32_t(at[3]) | uint32_t(at[2]) << 8 | uint32_t(at[1]) << 16 | uint32_t(at[0]) << 24;
    }

    // As LibRaw's unpack allocates it, eight rows more than the sensor's.
    const size_t samples = size_t(sizes.raw_width) * (size_t(sizes.raw_height) + 8);
    auto* sensor = static_cast<uint16_t*>(calloc(samples, sizeof(uint16_t)));
    if (!sensor)
        return false;
    std::atomic<bool> failed = false;
    // The tiles cover separate sites, so they share the buffer without a lock. Once one fails,
    // those that start later return at once. The buffer may be freed or handed on only after the
    // loop has ended.
    KXParallelFor(int(tiles), nullptr, [&](int tile) {
        if (failed)
            return 0;
        // Tiles run left to right, then down. With 24 across and sides of 256, tile 50 is the
        // third of the third row, at left 512 and top 512. The decoder drops what falls beyond the
        // sensor.
        const KXRawLosslessJPEGTile place {
            .left = int(unsigned(tile) % across * unpacker.tile_width),
            .top = int(unsigned(tile) / across * unpacker.tile_length),
            .tileWidth = int(unpacker.tile_width),
            .tileHeight = int(unpacker.tile_length),
            .sensorWidth = sizes.raw_width,
            .sensorHeight = sizes.raw_height,
            .sensor = sensor,
            .pitch = sizes.raw_width,
            .curve = imgdata.color.curve,
            .dngVersion = imgdata.idata.dng_version,
        };
        if (!place.decode(file, starts[size_t(tile)]))
            failed = true;
        return 0;
    });
    if (failed) {
        free(sensor);
        return false;
    }

    finishUnpack(sensor);
    return true;
}

bool KXRawLibRaw::unpackLosslessJPEGSlices(std::span<const uint8_t> file)
{
    constexpr int kShiftedWidth = 3984; // A camera whose columns LibRaw shifts by two, not read here.
    const unpacker_data_t& unpacker = libraw_internal_data.unpacker_data;
    const libraw_image_sizes_t& sizes = imgdata.sizes;
    if (!unpacksWith("lossless_jpeg_load_raw()"))
        return false;
    const int masked = maskedAreas();
    // Values of `filters` below 1000 don't spell out a repeating pattern of two bits a site, which
    // `finishUnpack` needs to tell the channels apart.
    if (imgdata.idata.dng_version || imgdata.idata.filters < 1000 || (unpacker.load_flags & 1) || masked > 0
        || libraw_internal_data.internal_output_params.fuji_width || imgdata.params.shot_select != 0
        || sizes.raw_width == kShiftedWidth || sizes.raw_width == 0 || sizes.raw_height == 0
        || sizes.raw_width < sizes.width + sizes.left_margin || sizes.raw_height < sizes.height + sizes.top_margin
        || unpacker.data_offset < 0)
        return false;
    // The first entry counts the slices of the second entry's width; the third is the last slice's
    // width. {2, 1728, 1904} makes 1728 + 1728 + 1904 = 5360 columns. A first entry of 0 means
    // plain rows.
    const ushort* slices = unpacker.cr2_slice;
    if (slices[0] && (slices[1] == 0 || slices[2] == 0))
        return false;

    const int width = sizes.raw_width, height = sizes.raw_height;
    const size_t samples = size_t(width) * (size_t(height) + 8);
    auto* sensor = static_cast<uint16_t*>(calloc(samples, sizeof(uint16_t)));
    if (!sensor)
        return false;
    const ushort* curve = imgdata.color.curve;
    // The streams' values come in the order of the slices: each slice's rows top to bottom, the slices left to right,
    // the last slice (of its own width) taking all that follow. `slice` and `sliceColumn` follow the site that comes
    // next, and `row` and `column` its place on the sensor.
    int row = 0, column = 0;
    int slice = 0, sliceColumn = 0;
    const bool sliced = slices[0] != 0;
    const auto sliceWidth = [&](int index) { return int(index >= slices[0] ? slices[2] : slices[1]); };
    const bool read
        = KXRawDecodeLosslessJPEG(file, uint64_t(unpacker.data_offset), 0, [&](const uint16_t* values, int count, int) {
              for (int index = 0; index < count; ++index) {
                  // With slices of 1728, the value after slice column 1727 goes to the slice's
                  // first column a row down. After the bottom row, slice 1 begins at row 0 and
                  // column 1728.
                  if (sliced)
                      column = sliceColumn + slice * slices[1];
                  if (column >= width)
                      return false;
                  // The last slice has no successor, so `row` runs on past the height there;
                  // surplus values are decoded but not stored.
                  if (unsigned(row) < unsigned(height))
                      sensor[size_t(row) * size_t(width) + size_t(column)] = curve[values[index]];
                  if (sliced) {
                      if (++sliceColumn >= sliceWidth(slice)) {
                          sliceColumn = 0;
                          if (++row >= height && slice < slices[0]) {
                              row = 0;
                              ++slice;
                          }
                      }
                  } else if (++column >= width) {
                      column = 0;
                      ++row;
                  }
              }
              return true;
          });
    if (!read) {
        free(sensor);
        return false;
    }
    // LibRaw reads the black levels from the columns left and right of the picture, less two at each side.
    int(&mask)[8][4] = imgdata.sizes.mask;
    // The bounds are top, left, bottom, right, and are all 0 here, since set ones were refused
    // above. With margins of 100 and 50, a picture of 5000 by 3400 and a raw width of 5200, the
    // areas become {50, 2, 3450, 98} and {50, 5102, 3450, 5200}.
    mask[0][1] = mask[1][1] += 2;
    mask[0][3] -= 2;
    mask[0][0] = mask[1][0] = sizes.top_margin;
    mask[0][2] = mask[1][2] = sizes.top_margin + sizes.height;
    mask[0][3] += sizes.left_margin;
    mask[1][1] += sizes.left_margin + sizes.width;
    mask[1][3] += sizes.raw_width;
    finishUnpack(sensor);
    return true;
}

// Must follow the last change to the records, since the copies don't follow later ones and
// LibRaw's processing starts from them.
void KXRawLibRaw::keepRecords()
{
    libraw_rawdata_t& data = imgdata.rawdata;
    std::memmove(&data.color, &imgdata.color, sizeof(imgdata.color));
    std::memmove(&data.sizes, &imgdata.sizes, sizeof(imgdata.sizes));
    std::memmove(&data.iparams, &imgdata.idata, sizeof(imgdata.idata));
    std::memmove(&data.ioparams, &libraw_internal_data.internal_output_params,
                 sizeof(libraw_internal_data.internal_output_params));
    imgdata.progress_flags |= LIBRAW_PROGRESS_LOAD_RAW;
}

// `get_decoder_info` names the loader that identification chose, without reading samples.
bool KXRawLibRaw::unpacksWith(const char* decoderName)
{
    libraw_decoder_info_t decoder {};
    return (imgdata.progress_flags & LIBRAW_PROGRESS_IDENTIFY) && !(imgdata.progress_flags & LIBRAW_PROGRESS_LOAD_RAW)
        && !imgdata.rawdata.raw_alloc && get_decoder_info(&decoder) == LIBRAW_SUCCESS && decoder.decoder_name
        && std::strcmp(decoder.decoder_name, decoderName) == 0;
}

int KXRawLibRaw::maskedAreas() const
{
    const auto& mask = imgdata.sizes.mask;
    // Eight areas of four bounds each make 32 values.
    return int(std::count_if(&mask[0][0], &mask[0][0] + 32, [](int value) { return value != 0; }));
}

// Takes over `sensor`, which must hold `raw_width` values a row without padding. With no masked
// areas the loops count nothing, and the black levels that the file gave stay in use.
void KXRawLibRaw::finishUnpack(uint16_t* sensor)
{
    libraw_image_sizes_t& sizes = imgdata.sizes;
    libraw_rawdata_t& data = imgdata.rawdata;
    data.raw_alloc = sensor;
    data.raw_image = sensor;
    sizes.raw_pitch = sizes.raw_width * sizeof(ushort);
    libraw_colordata_t& color = imgdata.color;

    // The first four entries sum the masked values of each channel, the next four count them.
    unsigned* statistics = color.black_stat;
    std::memset(statistics, 0, sizeof(color.black_stat));
    unsigned zeros = 0;
    const unsigned filters = imgdata.idata.filters;
    // The pattern repeats every eight rows and two columns. 0xb4b4b4b4 gives channels 0 and 1 in
    // row 0, 3 and 2 in row 1. The masks also bring the negative positions left of and above the
    // picture into the pattern.
    const auto colorAt = [&](int row, int column) { return filters >> ((((row) << 1 & 14) | ((column)&1)) << 1) & 3; };
    for (int area = 0; area < 8; ++area) {
        const int* rect = sizes.mask[area];
        // Clamped to the sensor, so that no bound leads outside the buffer; an area whose right
        // lies before its left is passed over.
        for (int row = std::max(rect[0], 0); row < std::min(rect[2], int(sizes.raw_height)); ++row) {
            for (int column = std::max(rect[1], 0); column < std::min(rect[3], int(sizes.raw_width)); ++column) {
                const unsigned c = colorAt(row - sizes.top_margin, column - sizes.left_margin);
                const unsigned value = sensor[size_t(row) * sizes.raw_width + size_t(column)];
                statistics[c] += value;
                statistics[4 + c]++;
                zeros += !value;
            }
        }
    }
    // The measured levels count only when all four channels were seen and the zeros are fewer than
    // channel 0's sites. They then replace the single level and the repeating pattern of levels,
    // which would otherwise be subtracted as well.
    if (zeros < statistics[4] && statistics[5] && statistics[6] && statistics[7]) {
        for (int c = 0; c < 4; ++c)
            color.cblack[c] = statistics[c] / std::max(1u, statistics[4 + c]);
        color.black = color.cblack[4] = color.cblack[5] = color.cblack[6] = 0;
    }

    // Moves the common part without changing any channel's total: {1024, 1023, 1025, 1024} becomes
    // {1, 0, 2, 1}, and `black` grows by 1023.
    unsigned least = color.cblack[3];
    for (int c = 0; c < 3; ++c)
        least = std::min(least, color.cblack[c]);
    for (int c = 0; c < 4; ++c)
        color.cblack[c] -= least;
    color.black += least;
    keepRecords();
}
