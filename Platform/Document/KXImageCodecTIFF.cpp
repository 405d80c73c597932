/*
 * Reads and writes TIFF through libtiff, but inflates, copies or deflates the strips of common
 * layouts itself, compressed ones on several threads. Both directions hand libtiff a MemoryFile,
 * whose callbacks stand in for file access. Decoding first gathers the tags into a Layout, then
 * takes the quickest path that fits; when a quick path gives up, libtiff reads the same rows again
 * over whatever it left. The band decoder and encoder remember the next strip between calls, so
 * bands go from top to bottom: start, then read or append, and for the encoder finish once every
 * row is in.
 */
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Document/KXImageCodec.h"
#include "Platform/System/KXSystemErrors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <QFile>
#include <QScopeGuard>

#include <libdeflate.h>
#include <tiffio.h>
#include <zlib.h>

namespace {

// Logged at debug level. A null module name becomes an empty string, as %s needs a valid pointer.
void quietWarning(const char* module, const char* format, va_list arguments)
{
    const std::string text = KXUtilsVFormat(format, arguments);
    KXLogWithParams(kKXLogLevelDebug, "TIFF", 0, "%s: %s", module ? module : "", text.c_str());
}

// Logs and nothing more: the failure itself reaches the callers through what the libtiff call
// returns.
void quietError(const char* module, const char* format, va_list arguments)
{
    const std::string text = KXUtilsVFormat(format, arguments);
    KXLogWithParams(kKXLogLevelWarning, "TIFF", kKXErrBadData, "%s: %s", module ? module : "", text.c_str());
}

/// libtiff's handlers are global; they are set once, before the first file.
void installHandlers()
{
    // Threads that open their first files at the same moment wait here until both handlers are in
    // place.
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(quietWarning);
        TIFFSetErrorHandler(quietError);
    });
}

/// A file in memory that libtiff reads and, with an `output`, writes; or, with a `disk` file, one that it writes there
/// as it goes and reads back from there.
struct MemoryFile {
    // What is read when there is neither an `output` nor a `disk`.
    KXByteSpan bytes;
    QByteArray* output = nullptr;
    // Shared by reading, writing and seeking. It may stand past the end: a read there gives
    // nothing, a write to memory fills the gap with zeros.
    uint64_t position = 0;
    QFile* disk = nullptr;
    // The furthest end of any write so far, which serves as the file's size for libtiff.
    uint64_t diskSize = 0;
    int error = 0; ///< The system's code for the first write that the disk refused.

    // The disk goes before the output, and the output before the bytes.
    uint64_t size() const { return disk ? diskSize : output ? uint64_t(output->size()) : bytes.size(); }
    // For the two kinds in memory; a disk file is read through QFile instead. With an `output` the
    // pointer holds until the next write, which may move the buffer.
    const uint8_t* data() const
    {
        return output ? reinterpret_cast<const uint8_t*>(output->constData()) : bytes.data();
    }
};

// Gives what there is from the position on and moves past it: with 100 bytes, position 90 and a
// count of 16, it copies 10. At the end, or when the disk fails, it gives 0, which libtiff sees as
// a short read.
tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (count < 0 || file->position >= file->size())
        return 0;
    if (file->disk) {
        // Reads and writes share QFile's one cursor, so it is set from `position` before each of
        // them.
        if (!file->disk->seek(qint64(file->position)))
            return 0;
        const qint64 read = file->disk->read(static_cast<char*>(buffer), qint64(count));
        if (read <= 0)
            return 0;
        file->position += uint64_t(read);
        return tmsize_t(read);
    }
    // The test above has shown that the position lies before the end, so the subtraction can't
    // wrap.
    const uint64_t available = std::min<uint64_t>(uint64_t(count), file->size() - file->position);
    std::memcpy(buffer, file->data() + file->position, size_t(available));
    file->position += available;
    return tmsize_t(available);
}

// Writes at the position, to the disk or into the growing array. A result other than `count` tells
// libtiff that the write failed.
tmsize_t writeProc(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (file->disk && count >= 0) {
        // A short write is a failure, with the system's reason.
        errno = 0;
        // After one failed write the disk gets no more: the file already has a hole, and the first
        // reason is the one to report.
        if (file->error != 0 || !file->disk->seek(qint64(file->position))
            || file->disk->write(static_cast<const char*>(buffer), qint64(count)) != qint64(count)) {
            // errno was cleared above, so a value here comes from this seek or write; where the
            // system gave none, EIO makes sure that the error isn't 0, which would read as
            // success.
            if (file->error == 0)
                file->error = errno != 0 ? errno : EIO;
            return -1;
        }
        file->position += uint64_t(count);
        // libtiff also goes back to fill in places it wrote before, such as the header's offset of
        // the directory; that must not shrink the size.
        file->diskSize = std::max(file->diskSize, file->position);
        return count;
    }
    // Neither disk nor output means a file opened for reading.
    if (!file->output || count < 0)
        return 0;
    const uint64_t end = file->position + uint64_t(count);
    // Keeps the new size well inside what QByteArray can count, so the cast below can't turn
    // negative.
    if (end > uint64_t(std::numeric_limits<qsizetype>::max() / 2))
        return 0;
    // Grows and never shrinks. After a seek past the end the gap is zeros: with 8 bytes, position
    // 12 and a count of 4, the array becomes 16 long and bytes 8 to 11 are 0.
    if (end > uint64_t(file->output->size()))
        file->output->resize(qsizetype(end), '\0');
    std::memcpy(file->output->data() + file->position, buffer, size_t(count));
    file->position = end;
    return count;
}

// The offset is unsigned, so a step back arrives as a huge number and the sum wraps to the right
// place: from 100, an offset of -4 gives 96. SEEK_SET leaves the base at 0.
toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = file->size();
    const uint64_t target = base + offset;
    // Besides absurdly far targets this catches a step back beyond the start, which wraps to a
    // number near the top of the range. The position stays as it was.
    if (target > (uint64_t(1) << 40))
        return toff_t(-1);
    file->position = target;
    return target;
}

// There is nothing to close: the array or the QFile belongs to whoever set up the MemoryFile and
// is still needed after TIFFClose.
int closeProc(thandle_t)
{
    return 0;
}

toff_t sizeProc(thandle_t handle)
{
    return static_cast<MemoryFile*>(handle)->size();
}

// 0 says that the file can't be mapped, so libtiff reads through readProc.
int mapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void unmapProc(thandle_t, void*, toff_t) {}

// TIFFClose may still write what is pending through the callbacks, so the MemoryFile must outlive
// the pointer.
struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// libtiff keeps the address of `file`, which therefore must not move while the TIFF is open. The
// result is null when libtiff turns the file down; the handlers go in first so that its reason is
// logged.
TiffPtr open(MemoryFile& file, const char* mode)
{
    installHandlers();
    return TiffPtr(
        TIFFClientOpen("memory", mode, &file, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc, unmapProc));
}

// The tags of one directory that decide how its pixels are read. The values here stand where a tag
// is missing and libtiff has no default of its own.
struct Layout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 0;
    uint16_t samples = 0;
    uint16_t photometric = 0;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t format = SAMPLEFORMAT_UINT;
    uint16_t extraCount = 0;
    // Points into libtiff's own memory: valid while the file is open, and null when no extra
    // samples are declared.
    uint16_t* extraTypes = nullptr;
    bool tiled = false;
};

/// True for the layouts that are copied sample for sample; others go through libtiff's RGBA reader.
bool isDirect(const Layout& l)
{
    // Unsigned integers of 8 or 16 bits, or 32-bit floats; signed samples and half floats are not
    // direct.
    const bool depthOk = (l.format == SAMPLEFORMAT_UINT && (l.bits == 8 || l.bits == 16))
                      || (l.format == SAMPLEFORMAT_IEEEFP && l.bits == 32);
    // One sample beyond the colours is allowed, for alpha. Grey with white at zero, or RGB with
    // five samples, isn't direct. Tiles and separate planes don't matter here, as place() deals
    // with both.
    const bool colorOk = (l.photometric == PHOTOMETRIC_MINISBLACK && (l.samples == 1 || l.samples == 2))
                      || (l.photometric == PHOTOMETRIC_RGB && (l.samples == 3 || l.samples == 4));
    return depthOk && colorOk;
}

/// Copies a decoded strip or tile into the image: `columns` by `rows` pixels at (x, y), holding `sampleCount`
/// samples a pixel starting at plane `firstPlane`.
void place(const uint8_t* buffer, uint32_t bufferWidth, uint32_t x, uint32_t y, uint32_t columns, uint32_t rows,
           int firstPlane, int sampleCount, __KXImage* image)
{
    const int sampleBytes = image->planeBytes();
    // Rows in the buffer are a full strip or tile wide, even when fewer columns are wanted. In a
    // picture 300 wide with tiles of 256, the second tile gives 44 columns, but its rows still lie
    // 256 pixels apart.
    const size_t bufferRow = size_t(bufferWidth) * size_t(sampleCount) * size_t(sampleBytes);
    for (uint32_t row = 0; row < rows; ++row) {
        const uint8_t* from = buffer + bufferRow * row;
        uint8_t* to = image->pixel(int(x), int(y + row));
        // The buffer holds whole pixels in the image's own order, so a row goes over in one copy.
        if (sampleCount == image->planes()) {
            std::memcpy(to, from, size_t(columns) * size_t(image->colBytes()));
            continue;
        }
        // Separate planes: each sample goes to its place within the pixel. Plane 1 of an 8-bit RGB
        // picture fills bytes 1, 4, 7 and so on of the row.
        for (uint32_t column = 0; column < columns; ++column)
            std::memcpy(to + size_t(column) * image->colBytes() + size_t(firstPlane) * sampleBytes,
                        from + size_t(column) * sampleCount * sampleBytes, size_t(sampleCount) * sampleBytes);
    }
}

/// How the strips of a deflated picture of 8 or 16-bit samples lie, which this file inflates itself, or of an
/// uncompressed one, whose rows it copies from the file.
struct DeflatedStrips {
    uint32_t rowsPerStrip = 1;
    uint32_t count = 0;
    uint16_t predictor = PREDICTOR_NONE;
    // Of one row after inflating, with no padding at its end.
    size_t rowBytes = 0;
    bool deflated = true;
};

/// Whether the strips are of that kind (uncompressed ones too, with `plainToo`); libtiff reads all others.
std::optional<DeflatedStrips> deflatedStrips(TIFF* tiff, const Layout& l, bool plainToo = false)
{
    uint16_t compression = COMPRESSION_NONE;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    DeflatedStrips strips;
    // One strip for the whole picture, until the tag says otherwise.
    strips.rowsPerStrip = l.height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    // Two numbers are in use for the same zlib stream, the registered one and an older one.
    strips.deflated = compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
    // Only a codec that predicts has the tag.
    if (strips.deflated)
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &strips.predictor);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &strips.rowsPerStrip);
    // A file of one strip may give a huge number here, and a damaged one 0. Clamping keeps the
    // divisions below valid; the inner max keeps the upper bound from falling under 1 when the
    // height is 0.
    strips.rowsPerStrip = std::clamp<uint32_t>(strips.rowsPerStrip, 1, std::max<uint32_t>(l.height, 1));
    const bool deep = l.bits == 16;
    const bool plain = plainToo && compression == COMPRESSION_NONE && strips.predictor == PREDICTOR_NONE;
    // Each condition is something the quick paths don't undo: tiles, separate planes, floats,
    // reversed bits, and 16-bit samples in the other byte order. 8-bit samples have no byte order,
    // so a swapped file of those is fine.
    if (l.tiled || (l.planar == PLANARCONFIG_SEPARATE && l.samples > 1) || l.format != SAMPLEFORMAT_UINT
        || (l.bits != 8 && !deep) || (!strips.deflated && !plain)
        || (strips.predictor != PREDICTOR_NONE && strips.predictor != PREDICTOR_HORIZONTAL)
        || fillOrder != FILLORDER_MSB2LSB || (deep && TIFFIsByteSwapped(tiff)) || l.height == 0)
        return std::nullopt;
    strips.rowBytes = size_t(l.width) * l.samples * (l.bits / 8);
    // Rounded up: 1000 rows at 64 a strip make 16 strips, the last of 40 rows.
    strips.count = (l.height + strips.rowsPerStrip - 1) / strips.rowsPerStrip;
    // The strips are looked up by number later, so the directory has to list all that the height
    // calls for.
    if (TIFFNumberOfStrips(tiff) < strips.count)
        return std::nullopt;
    return strips;
}

/// Inflates strips `first` to `last` - 1 on all cores, straight from the file's bytes, and undoes the horizontal
/// predictor, as libtiff does them one after the other. False, with the rows undecided, for a strip that isn't just
/// so, which libtiff then reads itself.
bool inflateStrips(TIFF* tiff, KXByteSpan file, const Layout& l, const DeflatedStrips& layout, uint32_t first,
                   uint32_t last, __KXImage* image)
{
    // An empty range is a success, and it would leave zero runs to divide by.
    if (first >= last)
        return true;
    const size_t rowBytes = layout.rowBytes;
    const uint32_t rowsPerStrip = layout.rowsPerStrip;
    // Shared by all runs: once one strip fails, the others stop before their next one, since
    // libtiff will read the whole range anyway.
    std::atomic<bool> good = true;
    const uint32_t count = last - first;
    // Up to four runs for each thread, but no more than there are strips, so that each run has at
    // least one.
    const int runs = int(std::min<uint32_t>(count, uint32_t(std::max(1, KXParallelGetThreadCount()) * 4)));
    KXParallelFor(runs, nullptr, [&](int run) -> int {
        // A libdeflate decompressor can't be used by two threads at once, so each run has its own.
        libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
        const auto release = qScopeGuard([&] {
            if (decompressor)
                libdeflate_free_decompressor(decompressor);
        });
        // Want of memory counts as a strip that couldn't be read, not as an error: libtiff gets
        // its try.
        if (!decompressor)
            return good = false, kKXNoError;
        std::vector<uint8_t> buffer(rowBytes * rowsPerStrip);
        // Splits the range without gaps or overlaps: 10 strips in 4 runs give 0-1, 2-4, 5-6 and
        // 7-9, counted from `first`. The product is taken in 64 bits so that it can't overflow.
        const uint32_t from = first + uint32_t(uint64_t(count) * uint32_t(run) / uint32_t(runs));
        const uint32_t to = first + uint32_t(uint64_t(count) * uint32_t(run + 1) / uint32_t(runs));
        for (uint32_t strip = from; strip < to && good; ++strip) {
            const uint64_t offset = TIFFGetStrileOffset(tiff, strip);
            const uint64_t length = TIFFGetStrileByteCount(tiff, strip);
            const uint32_t rows = std::min(rowsPerStrip, l.height - strip * rowsPerStrip);
            const size_t expected = rowBytes * rows;
            size_t made = 0;
            // The offset is compared with the size first, so the subtraction can't wrap as a sum
            // of offset and length could. The strip must inflate to exactly its rows; one that is
            // shorter or longer is left to libtiff.
            if (length == 0 || offset > file.size() || length > file.size() - offset
                || libdeflate_zlib_decompress(decompressor, file.data() + offset, size_t(length), buffer.data(),
                                              expected, &made)
                       != LIBDEFLATE_SUCCESS
                || made != expected) {
                good = false;
                break;
            }
            // Each row starts afresh: its first pixel is stored as it is and every later sample as
            // the difference from the same sample one pixel before. In 8-bit grey, 10, 5, 251
            // becomes 10, 15, 10, as the sums wrap at 256.
            for (uint32_t row = 0; row < rows && layout.predictor == PREDICTOR_HORIZONTAL; ++row) {
                uint8_t* samples = buffer.data() + row * rowBytes;
                const size_t stride = l.samples;
                if (l.bits == 16) {
                    // The samples are in the machine's byte order already: deflatedStrips() turns
                    // down swapped 16-bit files.
                    auto* wide = reinterpret_cast<uint16_t*>(samples);
                    for (size_t i = stride; i < rowBytes / 2; ++i)
                        wide[i] = uint16_t(wide[i] + wide[i - stride]);
                } else {
                    for (size_t i = stride; i < rowBytes; ++i)
                        samples[i] = uint8_t(samples[i] + samples[i - stride]);
                }
            }
            // Each strip covers rows of its own, so the runs write to the image without a lock.
            place(buffer.data(), l.width, 0, strip * rowsPerStrip, l.width, rows, 0, l.samples, image);
        }
        return kKXNoError;
    });
    return good;
}

/// Copies the rows of uncompressed strips `first` to `last` - 1 straight from the file's bytes. False, with the rows
/// undecided, for a strip that doesn't hold all its rows, which libtiff then reads itself.
bool copyPlainStrips(TIFF* tiff, KXByteSpan file, const Layout& l, const DeflatedStrips& layout, uint32_t first,
                     uint32_t last, __KXImage* image)
{
    for (uint32_t strip = first; strip < last; ++strip) {
        const uint64_t offset = TIFFGetStrileOffset(tiff, strip);
        const uint64_t length = TIFFGetStrileByteCount(tiff, strip);
        const uint32_t rows = std::min(layout.rowsPerStrip, l.height - strip * layout.rowsPerStrip);
        const uint64_t expected = uint64_t(layout.rowBytes) * rows;
        // A strip longer than its rows need is fine and the excess is ignored. The offset is
        // compared first, so that the subtraction can't wrap.
        if (length < expected || offset > file.size() || expected > file.size() - offset)
            return false;
        // Copied from the file's bytes without a buffer between; the strip's rows follow each
        // other unpadded, so its width is the picture's.
        place(file.data() + offset, l.width, 0, strip * layout.rowsPerStrip, l.width, rows, 0, l.samples, image);
    }
    return true;
}

// For the whole picture at once. False stands both for strips of another kind and for one that
// failed; either way the caller reads everything through readDirect().
bool readDeflatedStrips(TIFF* tiff, KXByteSpan file, const Layout& l, __KXImage* image)
{
    const std::optional<DeflatedStrips> strips = deflatedStrips(tiff, l);
    return strips && inflateStrips(tiff, file, l, *strips, 0, strips->count, image);
}

/// Reads strips `first` to `last` - 1 through libtiff.
int readStrips(TIFF* tiff, const Layout& l, const DeflatedStrips& layout, uint32_t first, uint32_t last,
               __KXImage* image)
{
    // Room for a full strip; the last one may fill just part of it.
    std::vector<uint8_t> buffer(size_t(TIFFStripSize(tiff)));
    for (uint32_t strip = first; strip < last; ++strip) {
        const uint32_t rows = std::min(layout.rowsPerStrip, l.height - strip * layout.rowsPerStrip);
        // libtiff may leave the last rows of a damaged strip as they were: not the strip before's.
        std::fill(buffer.begin(), buffer.end(), uint8_t(0));
        // libtiff undoes the compression, the predictor and a foreign byte order.
        const tmsize_t read = TIFFReadEncodedStrip(tiff, strip, buffer.data(), tmsize_t(buffer.size()));
        // The comparison is signed, so libtiff's -1 is caught along with a strip that came out too
        // short.
        if (read < tmsize_t(layout.rowBytes * rows))
            return KX_LOGGED(kKXErrBadData);
        place(buffer.data(), l.width, 0, strip * layout.rowsPerStrip, l.width, rows, 0, l.samples, image);
    }
    return kKXNoError;
}

// Covers each layout that isDirect() allows, in tiles or strips, with the planes together or
// apart. Separate planes take one pass each over the picture, filling one sample of every pixel.
int readDirect(TIFF* tiff, const Layout& l, __KXImage* image)
{
    // With a single sample, separate and contiguous planes lie the same way, so it counts as
    // contiguous.
    const bool separate = l.planar == PLANARCONFIG_SEPARATE && l.samples > 1;
    const int planes = separate ? l.samples : 1;
    const int perPixel = separate ? 1 : l.samples;
    std::vector<uint8_t> buffer;
    if (l.tiled) {
        uint32_t tileWidth = 0;
        uint32_t tileHeight = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
        // A side of 0 would keep the loops below from moving on.
        KX_REQUIRE(tileWidth > 0 && tileHeight > 0, kKXErrBadData);
        const tmsize_t tileSize = TIFFTileSize(tiff);
        // place() goes by the tile's sides and not by the buffer's length, so the buffer has to
        // hold all of them. The product is taken in 64 bits.
        KX_REQUIRE(tileSize > 0 && uint64_t(tileSize) >= uint64_t(tileWidth) * tileHeight * perPixel * (l.bits / 8),
                   kKXErrBadData);
        buffer.resize(size_t(tileSize));
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t y = 0; y < l.height; y += tileHeight)
                for (uint32_t x = 0; x < l.width; x += tileWidth) {
                    const ttile_t tile = TIFFComputeTile(tiff, x, y, 0, uint16_t(plane));
                    if (TIFFReadEncodedTile(tiff, tile, buffer.data(), tileSize) < 0)
                        return KX_LOGGED(kKXErrBadData);
                    // Tiles at the right and bottom edges are stored whole; the part outside the
                    // picture is dropped.
                    place(buffer.data(), tileWidth, x, y, std::min(tileWidth, l.width - x),
                          std::min(tileHeight, l.height - y), plane, perPixel, image);
                }
        return kKXNoError;
    }

    uint32_t rowsPerStrip = l.height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, l.height);
    const tmsize_t stripSize = TIFFStripSize(tiff);
    KX_REQUIRE(stripSize > 0, kKXErrBadData);
    buffer.resize(size_t(stripSize));
    for (int plane = 0; plane < planes; ++plane)
        for (uint32_t y = 0; y < l.height; y += rowsPerStrip) {
            // With separate planes the strips of one plane follow all those of the plane before:
            // at 10 strips a plane, row 0 of plane 1 is in strip 10.
            const tstrip_t strip = TIFFComputeStrip(tiff, y, uint16_t(plane));
            const uint32_t rows = std::min(rowsPerStrip, l.height - y);
            // libtiff may leave the last rows of a damaged strip as they were: not the strip before's.
            std::fill(buffer.begin(), buffer.end(), uint8_t(0));
            const tmsize_t read = TIFFReadEncodedStrip(tiff, strip, buffer.data(), stripSize);
            // The signed comparison also catches libtiff's -1.
            if (read < tmsize_t(size_t(rows) * l.width * perPixel * (l.bits / 8)))
                return KX_LOGGED(kKXErrBadData);
            place(buffer.data(), l.width, 0, y, l.width, rows, plane, perPixel, image);
        }
    return kKXNoError;
}

// Divides the colours by the alpha in the last plane, in place, for files whose colours were
// stored multiplied by it. An 8-bit 60 under an alpha of 100 becomes 60 / (100 / 255) = 153.
template <class Sample>
void unpremultiply(__KXImage* image)
{
    const int planes = image->planes();
    const double full = std::is_floating_point_v<Sample> ? 1.0 : double(std::numeric_limits<Sample>::max());
    for (int y = 0; y < image->height(); ++y) {
        Sample* pixel = image->row<Sample>(y);
        for (int x = 0; x < image->width(); ++x, pixel += planes) {
            const double alpha = double(pixel[planes - 1]) / full;
            // Under zero alpha there is nothing to divide by, so the colours stay as stored.
            if (alpha <= 0)
                continue;
            for (int c = 0; c < planes - 1; ++c) {
                // A colour larger than its alpha would leave the range: 200 under an alpha of 100
                // comes to 510 and is held at 255. For floats the limit is 1.0.
                const double value = std::min(double(pixel[c]) / alpha, full);
                pixel[c] = std::is_floating_point_v<Sample> ? Sample(value) : Sample(std::lround(value));
            }
        }
    }
}

} // namespace

namespace {

// Fills the layout for every decoder here. The width and height must be in the file; the other
// tags fall back on libtiff's defaults.
int readLayout(TIFF* t, Layout& l)
{
    l.tiled = TIFFIsTiled(t);
    KX_REQUIRE(TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l.width) && TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l.height),
               kKXErrBadData);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &l.extraCount, &l.extraTypes);
    // Without the tag the number of samples decides: three or more are taken for RGB, fewer for
    // grey with black at zero.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    // The sizes are cast to int from here on.
    KX_REQUIRE(l.width <= uint32_t(INT32_MAX) && l.height <= uint32_t(INT32_MAX), kKXErrBadData);
    return kKXNoError;
}

/// Reads the strips that hold the rows asked for: deflated ones on all cores, uncompressed ones copied.
class TIFFBandDecoder final : public KXBandDecoder {
public:
    explicit TIFFBandDecoder(KXByteSpan bytes)
        : mFile {bytes}
    {
    }

    // Must succeed before any other method is called. It returns kKXErrUnsupported for TIFFs that
    // this decoder leaves alone, many of which KXDecodeTIFF can still read.
    int start()
    {
        // The "m" turns memory mapping off. libtiff now holds the address of mFile, so this object
        // must not be moved.
        mTiff = open(mFile, "rm");
        KX_REQUIRE(mTiff, kKXErrBadData);
        KX_TRY(readLayout(mTiff.get(), mLayout));
        const std::optional<DeflatedStrips> strips = deflatedStrips(mTiff.get(), mLayout, true);
        // Colours multiplied by their alpha are not undone band by band, so a four-sample file has
        // to declare its extra sample as something else. Three samples have no alpha to care
        // about.
        const bool unassociated
            = mLayout.samples == 3
           || (mLayout.extraCount > 0 && mLayout.extraTypes && mLayout.extraTypes[0] != EXTRASAMPLE_ASSOCALPHA);
        if (!strips || !isDirect(mLayout) || mLayout.photometric != PHOTOMETRIC_RGB || !unassociated
            || !KXDecodedSizeIsPlausible({int(mLayout.width), int(mLayout.height)}, mFile.bytes.size(), 4 * 8 * 1032,
                                         3))
            return kKXErrUnsupported;
        mStrips = *strips;
        // The strips are let go of in order as they are read, when they lie in the file in order.
        for (uint32_t strip = 1; strip < mStrips.count && mInOrder; ++strip)
            mInOrder = TIFFGetStrileOffset(mTiff.get(), strip) >= TIFFGetStrileOffset(mTiff.get(), strip - 1);
        return kKXNoError;
    }

    // How far into the file the bytes are done with: in a file whose strips lie in order, all that
    // are still to be read start at or after the next strip's offset. 0, for nothing yet, before
    // the first strip and for files in another order.
    size_t consumed() const override
    {
        if (!mInOrder || mNextStrip == 0)
            return 0;
        // After the last strip there is no next offset to go by, so that strip's own start is
        // given, which is less than what was read.
        if (mNextStrip >= mStrips.count)
            return size_t(TIFFGetStrileOffset(mTiff.get(), mStrips.count - 1));
        return size_t(std::min<uint64_t>(TIFFGetStrileOffset(mTiff.get(), mNextStrip), mFile.bytes.size()));
    }

    KXBandLayout layout() const override
    {
        // start() lets through RGB of three or four samples, so a fourth sample is the alpha.
        return {{int(mLayout.width), int(mLayout.height)}, mLayout.bits, mLayout.samples, mLayout.samples == 4};
    }

    bool copiesRows() const override { return !mStrips.deflated; }

    /// Whole strips are inflated into the image.
    int rowsWrittenBy(int bottom) const override
    {
        // Rounds up to whole strips: with 64 rows a strip, a bottom of 100 takes 2 strips and so
        // writes 128 rows, or the picture's height if that is less.
        const uint64_t rows = uint64_t(std::clamp(bottom, 0, int(mLayout.height)));
        const uint64_t strips = (rows + mStrips.rowsPerStrip - 1) / mStrips.rowsPerStrip;
        return int(std::min<uint64_t>(strips * mStrips.rowsPerStrip, mLayout.height));
    }

    // The image is the size of the whole picture, not of a band, and `bottom` counts rows from the
    // top of the picture. Each call goes on from the strip where the last one stopped.
    int read(__KXImage* image, int bottom) override
    {
        KX_REQUIRE(image && image->width() == int(mLayout.width) && image->height() == int(mLayout.height)
                       && image->depth() == mLayout.bits && image->planes() == mLayout.samples,
                   kKXErrBadParam);
        const uint32_t rows = uint32_t(std::clamp(bottom, 0, int(mLayout.height)));
        const uint32_t last = std::min(mStrips.count, (rows + mStrips.rowsPerStrip - 1) / mStrips.rowsPerStrip);
        // The rows asked for came with an earlier call's whole strips.
        if (last <= mNextStrip)
            return kKXNoError;
        const bool done = mStrips.deflated
                            ? inflateStrips(mTiff.get(), mFile.bytes, mLayout, mStrips, mNextStrip, last, image)
                            : copyPlainStrips(mTiff.get(), mFile.bytes, mLayout, mStrips, mNextStrip, last, image);
        // libtiff reads all of this call's strips again, those that went well too, as the quick
        // path doesn't say which failed. On an error mNextStrip stays, so another call would begin
        // at the same strip.
        if (!done)
            KX_TRY(readStrips(mTiff.get(), mLayout, mStrips, mNextStrip, last, image));
        mNextStrip = last;
        return kKXNoError;
    }

private:
    // Declared before mTiff and so destroyed after it: closing the TIFF still finds its file.
    MemoryFile mFile;
    TiffPtr mTiff;
    Layout mLayout;
    DeflatedStrips mStrips;
    // The strips before this one are in the image already.
    uint32_t mNextStrip = 0;
    bool mInOrder = true;
};

} // namespace

// `decoder` is set on success alone. The status is passed on unlogged, as an unsupported layout is
// an ordinary answer here.
int KXCreateTIFFDecoder(KXByteSpan file, std::unique_ptr<KXBandDecoder>& decoder)
{
    auto made = std::make_unique<TIFFBandDecoder>(file);
    const int status = made->start();
    if (status != kKXNoError)
        return status;
    decoder = std::move(made);
    return kKXNoError;
}

// The size, depth, profile and density are filled in first, and are all there is when no pixels
// are asked for. The image is handed over at the very end, so a failure may leave the facts filled
// in but no new image.
int KXDecodeTIFF(KXByteSpan bytes, const KXDecodeRequest& request, KXDecodedFile& decoded)
{
    MemoryFile file {bytes};
    const TiffPtr tiff = open(file, "rm");
    KX_REQUIRE(tiff, kKXErrBadData);
    TIFF* t = tiff.get();

    Layout l;
    KX_TRY(readLayout(t, l));
    decoded.size = {int(l.width), int(l.height)};
    decoded.fileDepth = l.bits;
    // Comes before any pixels are allocated, as the size is so far just what the tags claim.
    KX_REQUIRE(KXDecodedSizeIsPlausible(decoded.size, bytes.size(), 4 * 8 * 1032, l.samples, request.pixels),
               kKXErrBadData);

    uint32_t iccLength = 0;
    void* icc = nullptr;
    // The profile's memory belongs to libtiff and goes with it, so it is copied.
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength > 0)
        decoded.icc = QByteArray(static_cast<const char*>(icc), qsizetype(iccLength));
    uint16_t unit = RESUNIT_NONE;
    float x = 0;
    float y = 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    // A file without a unit counts as inches, libtiff's default. Density is set when the unit is a
    // real one and both resolutions are positive; otherwise the fields are left as they came.
    if ((unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER) && TIFFGetField(t, TIFFTAG_XRESOLUTION, &x)
        && TIFFGetField(t, TIFFTAG_YRESOLUTION, &y) && x > 0 && y > 0) {
        decoded.densityUnit = unit == RESUNIT_INCH ? kKXDensityUnitsPerInch : kKXDensityUnitsPerCentimeter;
        decoded.densityX = x;
        decoded.densityY = y;
    }
    if (!request.pixels)
        return kKXNoError;

    const _KXRect bounds {0, 0, decoded.size.width, decoded.size.height};
    KXImagePtr image;
    if (isDirect(l)) {
        const bool alpha = l.samples == 2 || l.samples == 4;
        KX_TRY(KXImageCreateWithParams2(bounds, l.bits, l.samples,
                                        l.samples <= 2 ? kKXColorSpaceTypeGray : kKXColorSpaceTypeRGB, alpha ? 1 : 0,
                                        kKXImageDataSourceDefault, image.out()));
        // The second reader goes over the whole picture again, so rows that the first left half
        // done don't matter.
        if (!readDeflatedStrips(t, bytes, l, image))
            KX_TRY(readDirect(t, l, image));
        // Done just where the file declares the alpha as associated; a fourth sample without that
        // declaration is taken as plain alpha and the colours stay.
        if (alpha && l.extraCount > 0 && l.extraTypes && l.extraTypes[0] == EXTRASAMPLE_ASSOCALPHA) {
            if (l.bits == 8)
                unpremultiply<uint8_t>(image);
            else if (l.bits == 16)
                unpremultiply<uint16_t>(image);
            else
                unpremultiply<float>(image);
        }
    } else {
        // Palettes, CMYK, YCbCr, one bit and the rest: libtiff's own conversion to 8-bit RGBA.
        char message[1024] = {};
        // libtiff writes its reason into the message, for which it expects room for 1024
        // characters.
        KX_REQUIRE(TIFFRGBAImageOK(t, message), kKXErrUnsupported);
        // The file's own orientation is passed as the one wanted, so libtiff has nothing to turn
        // and the rows come as they are stored, just as on the direct path.
        uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
        std::vector<uint32_t> raster(size_t(l.width) * size_t(l.height));
        // The final 0 asks libtiff to go on past damaged data where it can.
        if (!TIFFReadRGBAImageOriented(t, l.width, l.height, raster.data(), orientation, 0))
            return KX_LOGGED(kKXErrBadData);
        const bool alpha = l.extraCount > 0;
        KX_TRY(KXImageCreateWithParams2(bounds, 8, alpha ? 4 : 3, kKXColorSpaceTypeRGB, alpha ? 1 : 0,
                                        kKXImageDataSourceDefault, image.out()));
        // Written straight through from the first pixel to the last, which counts on image rows
        // that follow each other without padding.
        uint8_t* out = image->data();
        for (const uint32_t pixel : raster) {
            *out++ = uint8_t(TIFFGetR(pixel));
            *out++ = uint8_t(TIFFGetG(pixel));
            *out++ = uint8_t(TIFFGetB(pixel));
            if (alpha)
                *out++ = uint8_t(TIFFGetA(pixel));
        }
        // libtiff's RGBA reader gives colours multiplied by alpha, whichever kind the file
        // declares, so this doesn't depend on the tag.
        if (alpha)
            unpremultiply<uint8_t>(image);
        // The pixels are 8-bit now, whatever the file held.
        decoded.fileDepth = 8;
        // The profile describes the inks, but the pixels have become RGB.
        if (l.photometric == PHOTOMETRIC_SEPARATED)
            decoded.icc.clear();
    }
    decoded.image = std::move(image);
    return kKXNoError;
}

namespace {

/// Deflates strips on several threads at once and hands libtiff the finished strips, where libtiff would deflate them
/// one after the other; the bytes are those that libtiff writes. A strip of one row is one call of libdeflate at
/// libtiff's level, as libtiff makes it when given a whole strip at once; a strip of more rows is zlib's stream fed row
/// by row, as libtiff makes it from scanlines. Both run libtiff's horizontal predictor first.
class ParallelDeflate {
public:
    ParallelDeflate(int level, int planes, int depth, uint32_t rowsPerStrip, size_t rawBufferBytes)
        : mLevel(level)
        , mPlanes(planes)
        , mDepth(depth)
        , mRowsPerStrip(rowsPerStrip)
        , mRawBufferBytes(rawBufferBytes)
    {
    }

    /// Whether libtiff's own coding is what this class makes: 8 or 16-bit samples with the horizontal predictor.
    static bool serves(int depth) { return depth == 8 || depth == 16; }

    /// Codes strips of the rows, of `rowBytes` each, the last of which may be short, into `strips`.
    int code(std::span<const uint8_t* const> rows, size_t rowBytes, std::vector<QByteArray>& strips) const
    {
        const auto rowCount = uint32_t(rows.size());
        const uint32_t count = (rowCount + mRowsPerStrip - 1) / mRowsPerStrip;
        // All results exist before the threads start, so each fills its own elements without a
        // lock and the order stays that of the strips.
        strips.assign(count, {});
        // Each thread takes a run of strips, with a compressor and a row of its own.
        const int runs = int(std::min<uint32_t>(count, uint32_t(std::max(1, KXParallelGetThreadCount()) * 4)));
        return KXParallelFor(runs, nullptr, [&](int run) -> int {
            const uint32_t first = uint32_t(uint64_t(count) * uint32_t(run) / uint32_t(runs));
            const uint32_t last = uint32_t(uint64_t(count) * uint32_t(run + 1) / uint32_t(runs));
            std::vector<uint8_t> row(rowBytes);
            libdeflate_compressor* compressor = nullptr;
            const auto release = qScopeGuard([&] {
                if (compressor)
                    libdeflate_free_compressor(compressor);
            });
            for (uint32_t strip = first; strip < last; ++strip) {
                const uint32_t top = strip * mRowsPerStrip;
                const uint32_t height = std::min(mRowsPerStrip, rowCount - top);
                const std::span<const uint8_t* const> from = rows.subspan(top, height);
                if (height == 1) {
                    // Made at the first strip of one row: strips of more rows go through zlib and
                    // don't need it.
                    if (!compressor)
                        compressor = libdeflate_alloc_compressor(mLevel);
                    KX_REQUIRE(compressor, kKXErrMemory);
                    const size_t bound = libdeflate_zlib_compress_bound(compressor, rowBytes);
                    // libtiff calls libdeflate when the worst case fits its own buffer. Otherwise
                    // the strip falls through to zlib below, so that the bytes still match.
                    if (bound <= mRawBufferBytes) {
                        predict(from[0], row.data(), rowBytes);
                        QByteArray& out = strips[strip];
                        out.resize(qsizetype(bound));
                        const size_t made = libdeflate_zlib_compress(compressor, row.data(), rowBytes, out.data(),
                                                                     size_t(out.size()));
                        KX_REQUIRE(made > 0, kKXErrFailed);
                        // A band's strips wait together for libtiff: each keeps only what it holds.
                        out.resize(qsizetype(made));
                        out.squeeze();
                        continue;
                    }
                }
                KX_TRY(deflateRows(from, rowBytes, height, row, strips[strip]));
            }
            return kKXNoError;
        });
    }

private:
    /// libtiff's horizontal differencing, of each sample from the one before it in the row.
    void predict(const uint8_t* from, uint8_t* to, size_t rowBytes) const
    {
        // The stride is one pixel, so red is taken from red and green from green.
        if (mDepth == 8) {
            const size_t stride = size_t(mPlanes);
            // The first pixel has none before it and is kept as it is.
            std::memcpy(to, from, std::min(stride, rowBytes));
            for (size_t i = stride; i < rowBytes; ++i)
                to[i] = uint8_t(from[i] - from[i - stride]);
            return;
        }
        // From here on counts are in samples, not bytes.
        const size_t count = rowBytes / 2;
        const size_t stride = size_t(mPlanes);
        const auto* in = reinterpret_cast<const uint16_t*>(from);
        auto* out = reinterpret_cast<uint16_t*>(to);
        std::memcpy(out, in, std::min(stride, count) * 2);
        for (size_t i = stride; i < count; ++i)
            out[i] = uint16_t(in[i] - in[i - stride]);
    }

    // One zlib stream for the whole strip, fed a predicted row at a time. `row` is the calling
    // run's scratch row, overwritten for each row.
    int deflateRows(std::span<const uint8_t* const> from, size_t rowBytes, uint32_t height, std::vector<uint8_t>& row,
                    QByteArray& out) const
    {
        z_stream stream {};
        KX_REQUIRE(deflateInit(&stream, mLevel) == Z_OK, kKXErrMemory);
        // Set up after deflateInit has succeeded, so that every way out from here frees the
        // stream.
        const auto end = qScopeGuard([&] { deflateEnd(&stream); });
        // Room for the worst case of the whole strip, so deflate can't run out of output: each
        // call below takes its row completely, and Z_FINISH ends the stream in one go.
        out.resize(qsizetype(deflateBound(&stream, uLong(rowBytes * height))));
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        for (uint32_t y = 0; y < height; ++y) {
            predict(from[y], row.data(), rowBytes);
            stream.next_in = row.data();
            stream.avail_in = uInt(rowBytes);
            KX_REQUIRE(deflate(&stream, Z_NO_FLUSH) == Z_OK && stream.avail_in == 0, kKXErrFailed);
        }
        KX_REQUIRE(deflate(&stream, Z_FINISH) == Z_STREAM_END, kKXErrFailed);
        out.resize(qsizetype(stream.total_out));
        out.squeeze();
        return kKXNoError;
    }

    int mLevel;
    int mPlanes;
    int mDepth;
    uint32_t mRowsPerStrip;
    // Compared with libdeflate's worst case to choose between it and zlib for a strip of one row.
    size_t mRawBufferBytes;
};

// Writes a picture that arrives in bands from top to bottom: start() sets the tags, append() takes
// rows until they add up to the height, and finish() closes the file. mFile points at mOutput and
// libtiff at mFile, so the object must stay where it was made.
class TIFFBandEncoder final : public KXBandEncoder {
public:
    /// Into `disk` as it goes where there is one, else into memory.
    explicit TIFFBandEncoder(QFile* disk)
    {
        // The QFile stays the caller's and isn't closed here.
        if (disk)
            mFile.disk = disk;
        else
            mFile.output = &mOutput;
    }

    int start(const KXBandLayout& layout, const KXEncodeRequest& request)
    {
        KX_REQUIRE(layout.size.width > 0 && layout.size.height > 0
                       && (layout.depth == 8 || layout.depth == 16 || layout.depth == 32) && layout.planes >= 1,
                   kKXErrBadParam);
        mLayout = layout;
        mTiff = open(mFile, "w");
        // Opening for writing already puts out a header, so a full disk can show up here;
        // failure() gives its reason.
        KX_REQUIRE(mTiff, failure());
        TIFF* t = mTiff.get();
        const int planes = layout.planes;
        const bool gray = planes <= 2;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(layout.size.width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(layout.size.height));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(layout.depth));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(planes));
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, uint16_t(layout.depth == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
        if (layout.alpha) {
            // Alpha is declared as unassociated, so readers take the colours as not multiplied by
            // it.
            const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
        }
        uint16_t compression = COMPRESSION_NONE;
        if (request.compression == kKXImageFormatCompressionLZW)
            compression = COMPRESSION_LZW;
        else if (request.compression == kKXImageFormatCompressionZip)
            compression = COMPRESSION_ADOBE_DEFLATE;
        // Comes before the quality and the predictor: those tags belong to the codec and are
        // unknown to libtiff until it is chosen.
        TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
        // Deflate's fastest level: the same pixels, read by every TIFF reader, in a fraction of the default's time for
        // a file a little larger.
        if (compression == COMPRESSION_ADOBE_DEFLATE)
            TIFFSetField(t, TIFFTAG_ZIPQUALITY, kDeflateLevel);
        if (compression != COMPRESSION_NONE)
            TIFFSetField(t, TIFFTAG_PREDICTOR,
                         uint16_t(layout.depth == 32 ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL));
        // 0 asks for libtiff's own choice, which depends on the bytes in a row and so on the tags
        // set above.
        mRowsPerStrip = TIFFDefaultStripSize(t, 0);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, mRowsPerStrip);
        if (!request.icc.isEmpty())
            TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(request.icc.size()), request.icc.constData());
        if (request.densityUnit != kKXDensityUnitsNone && request.densityX > 0 && request.densityY > 0) {
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT,
                         uint16_t(request.densityUnit == kKXDensityUnitsPerInch ? RESUNIT_INCH : RESUNIT_CENTIMETER));
            TIFFSetField(t, TIFFTAG_XRESOLUTION, float(request.densityX));
            TIFFSetField(t, TIFFTAG_YRESOLUTION, float(request.densityY));
        }
        mRowBytes = size_t(layout.size.width) * size_t(planes) * size_t(layout.depth / 8);
        // The file's buffer is taken at once, as large as the pixels uncoded and their tags: grown as it is written, it
        // would be copied whole at each step, the old and the new copies held side by side where the heap moves no
        // pages. Its pages are backed only as they are written.
        const size_t pixelBytes = mRowBytes * size_t(layout.size.height);
        // A disk file needs no buffer. For a huge picture the reservation is left out, and the
        // array grows as it is written.
        if (!mFile.disk && pixelBytes < size_t(std::numeric_limits<qsizetype>::max() / 4))
            mOutput.reserve(qsizetype(pixelBytes + size_t(request.icc.size()) + kTagRoom));
        if (compression == COMPRESSION_ADOBE_DEFLATE && ParallelDeflate::serves(layout.depth)) {
            // libtiff's buffer for a coded strip, which decides whether it calls libdeflate.
            const size_t strip = size_t(TIFFStripSize(t));
            const size_t buffer = std::max<size_t>(strip + strip / 10, 8 * 1024);
            mDeflate.emplace(kDeflateLevel, planes, layout.depth, mRowsPerStrip, buffer);
        }
        return kKXNoError;
    }

    // Takes the next rows of the picture, as many as the band has.
    int append(const __KXImage* band) override
    {
        KX_REQUIRE(mTiff, kKXErrFailed);
        KX_REQUIRE(band && band->depth() == mLayout.depth && band->planes() == mLayout.planes
                       && band->width() == mLayout.size.width,
                   kKXErrBadFormat);
        KX_REQUIRE(mRows + band->height() <= mLayout.size.height, kKXErrBadParam);
        // Uncompressed, LZW and deflated floats: libtiff codes these itself, one row after the
        // other.
        if (!mDeflate) {
            std::vector<uint8_t> row(mRowBytes);
            for (int y = 0; y < band->height(); ++y) {
                // libtiff's predictor works in place on what it is given.
                std::memcpy(row.data(), band->row(band->bounds().y + y), row.size());
                if (TIFFWriteScanline(mTiff.get(), row.data(), uint32_t(mRows + y), 0) < 0)
                    return KX_LOGGED(failure());
            }
            mRows += band->height();
            return kKXNoError;
        }
        // Whole strips are coded at once, from the band's rows; the rows of a strip that the band doesn't finish wait
        // for the next band.
        std::vector<const uint8_t*> rows;
        // The rows left from the last band come first. Just pointers are gathered, so mPending
        // must not change until the strips are coded and the new rest is copied.
        const size_t pendingRows = mPending.size() / mRowBytes;
        for (size_t y = 0; y < pendingRows; ++y)
            rows.push_back(mPending.data() + y * mRowBytes);
        for (int y = 0; y < band->height(); ++y)
            rows.push_back(band->row(band->bounds().y + y));
        mRows += band->height();
        // Rounded down to whole strips: at 3 rows a strip, 2 waiting rows and a band of 5 make 7,
        // of which 6 are coded and 1 waits. With the picture's last row everything goes, so the
        // last strip may be short.
        const size_t ready = mRows == mLayout.size.height ? rows.size() : rows.size() / mRowsPerStrip * mRowsPerStrip;
        std::vector<QByteArray> strips;
        if (ready > 0)
            KX_TRY(mDeflate->code(std::span(rows).first(ready), mRowBytes, strips));
        for (const QByteArray& strip : strips) {
            // Stored as it is, without libtiff's codec. Strips are numbered on across bands, so
            // they have to arrive in order.
            if (TIFFWriteRawStrip(mTiff.get(), mNextStrip++, const_cast<char*>(strip.constData()), strip.size()) < 0)
                return KX_LOGGED(failure());
        }
        // Copied, since the band's rows are the caller's, and into a new vector, since some may
        // still lie in mPending.
        std::vector<uint8_t> left;
        for (size_t y = ready; y < rows.size(); ++y)
            left.insert(left.end(), rows[y], rows[y] + mRowBytes);
        mPending = std::move(left);
        return kKXNoError;
    }

    // Works once, after the last row: it closes the TIFF, so a later append() or finish() is
    // refused. With a disk file `file` comes back empty, as the data is on the disk.
    int finish(QByteArray& file) override
    {
        KX_REQUIRE(mTiff && mRows == mLayout.size.height, kKXErrBadParam);
        if (!TIFFWriteDirectory(mTiff.get()))
            return KX_LOGGED(failure());
        // Closing may still write, so it comes before the error is looked at and before the output
        // is moved away from under mFile. TIFFClose returns nothing; a write that fails in it
        // shows in mFile.error.
        mTiff.reset();
        KX_REQUIRE(mFile.error == 0, KXErrorFromErrno(mFile.error));
        file = std::move(mOutput);
        return kKXNoError;
    }

private:
    /// A write that failed: for want of the disk, its reason.
    int failure() const { return mFile.error != 0 ? KXErrorFromErrno(mFile.error) : kKXErrFailed; }

    // Given both to libtiff and to ParallelDeflate, whose strips match libtiff's just as long as
    // the two agree.
    static constexpr int kDeflateLevel = 1;
    /// About what the header, the directory and the strips' offsets and counts take beside the pixels.
    static constexpr size_t kTagRoom = size_t(1) << 20;

    // This, mFile and mTiff are destroyed in reverse, so an encoder dropped half way closes its
    // TIFF while the file and the buffer still exist.
    QByteArray mOutput;
    MemoryFile mFile;
    TiffPtr mTiff;
    KXBandLayout mLayout;
    uint32_t mRowsPerStrip = 1;
    size_t mRowBytes = 0;
    // Rows taken so far, with those still waiting in mPending.
    int mRows = 0;
    // Empty when libtiff does the coding, which is how append() chooses its path.
    std::optional<ParallelDeflate> mDeflate;
    // Whole rows that don't fill a strip yet; always fewer than mRowsPerStrip between bands.
    std::vector<uint8_t> mPending;
    tstrip_t mNextStrip = 0;
};

} // namespace

int KXCreateTIFFEncoder(const KXBandLayout& layout, const KXEncodeRequest& request,
                        std::unique_ptr<KXBandEncoder>& encoder)
{
    // No disk: the file is built in memory and handed over by finish().
    return KXCreateTIFFEncoder(layout, request, nullptr, encoder);
}

int KXCreateTIFFEncoder(const KXBandLayout& layout, const KXEncodeRequest& request, QFile* disk,
                        std::unique_ptr<KXBandEncoder>& encoder)
{
    // `encoder` is set after a successful start, so on failure the caller's pointer is unchanged.
    auto made = std::make_unique<TIFFBandEncoder>(disk);
    KX_TRY(made->start(layout, request));
    encoder = std::move(made);
    return kKXNoError;
}

// The whole picture as a single band. The output is cleared first and filled at the very end, so
// it is empty after a failure past the null check.
int KXEncodeTIFF(const __KXImage* image, const KXEncodeRequest& request, QByteArray& output)
{
    KX_REQUIRE(image, kKXErrBadParam);
    output.clear();
    std::unique_ptr<KXBandEncoder> encoder;
    KX_TRY(KXCreateTIFFEncoder({{image->width(), image->height()}, image->depth(), image->planes(), image->hasAlpha()},
                               request, encoder));
    KX_TRY(encoder->append(image));
    return encoder->finish(output);
}
