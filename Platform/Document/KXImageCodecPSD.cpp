#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageCodec.h"
#include <cstring>

// The build of Debian's libmagick++-6.q16: 16-bit quanta, no HDRI.
#define MAGICKCORE_HDRI_ENABLE 0
#define MAGICKCORE_QUANTUM_DEPTH 16
#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <mutex>

// Photoshop files are read with ImageMagick's Magick++: its PSD reader gives the merged composite first and then one
// picture for each pixel layer, offset on the canvas, with the layer's opacity and mask already in its alpha. What the
// layer records say besides (blend mode, opacity, mask) and the layer's own alpha are read from the records here.

namespace {

constexpr uint16_t kColorModeRGB = 3;
constexpr uint16_t kResourceResolution = 1005;
constexpr uint16_t kResourceICC = 1039;
constexpr uint16_t kResourceXMP = 1060;
constexpr int16_t kChannelAlpha = -1;
constexpr int16_t kChannelUserMask = -2;
constexpr uint8_t kFlagHidden = 0x02;
constexpr uint16_t kCompressionRaw = 0;
constexpr uint8_t kMaskDefaultShown = 255;
constexpr uint8_t kMaskFlagDisabled = 0x02;
constexpr uint8_t kMaskFlagInverted = 0x04;

void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
}

/// 8 or 16-bit RGB(A) pixels of a Magick++ picture.
int pixelsOf(Magick::Image& picture, bool alpha, KXImagePtr& image)
{
    const int width = int(picture.columns());
    const int height = int(picture.rows());
    KX_REQUIRE(width > 0 && height > 0, kKXErrBadData);
    const int depth = picture.depth() > 8 ? 16 : 8;
    const int planes = alpha ? 4 : 3;
    KX_TRY(KXImageCreateWithParams2({0, 0, width, height}, depth, planes, kKXColorSpaceTypeRGB, alpha ? 1 : 0,
                                    kKXImageDataSourceDefault, image.out()));
    picture.colorSpace(Magick::sRGBColorspace);
    const std::string map = alpha ? "RGBA" : "RGB";
    const Magick::StorageType storage = depth == 16 ? Magick::ShortPixel : Magick::CharPixel;
    for (int y = 0; y < height; ++y)
        picture.write(0, ssize_t(y), size_t(width), 1, map, storage, image->row(y));
    return kKXNoError;
}

/// Big-endian input that fails, rather than reads past the end, on a length that the file doesn't hold.
class BigEndianReader {
public:
    explicit BigEndianReader(KXByteSpan bytes)
        : mBytes(bytes)
    {
    }
    bool has(uint64_t count) const { return count <= mBytes.size() - mAt; }
    uint64_t at() const { return mAt; }
    bool seek(uint64_t to)
    {
        if (to > mBytes.size())
            return false;
        mAt = to;
        return true;
    }
    bool skip(uint64_t count) { return has(count) && seek(mAt + count); }
    bool u8(uint8_t& value) { return number(1, value); }
    bool u16(uint16_t& value) { return number(2, value); }
    bool u32(uint32_t& value) { return number(4, value); }
    bool length(bool wide, uint64_t& value) { return wide ? number(8, value) : number(4, value); }
    const uint8_t* data() const { return mBytes.data() + mAt; }

private:
    template <class T>
    bool number(int size, T& value)
    {
        if (!has(uint64_t(size)))
            return false;
        uint64_t read = 0;
        for (int index = 0; index < size; ++index)
            read = read << 8 | mBytes[mAt + uint64_t(index)];
        value = T(read);
        mAt += uint64_t(size);
        return true;
    }

    KXByteSpan mBytes;
    uint64_t mAt = 0;
};

/// What a layer record says besides the pixels, and where its alpha and mask samples lie.
struct LayerRecord {
    uint32_t blend = 'norm';
    int opacity = 255;
    bool hidden = false;
    _KXRect bounds;
    _KXRect maskBounds;
    /// The mask's colour outside its rectangle (0 or 255) and its flags.
    uint8_t maskDefault = 0;
    uint8_t maskFlags = 0;
    /// Offsets and lengths of the alpha and user-mask channels' data; 0 for none.
    uint64_t alphaAt = 0, alphaLength = 0;
    uint64_t maskAt = 0, maskLength = 0;
};

_KXRect readRect(BigEndianReader& in, bool& ok)
{
    uint32_t top = 0, left = 0, bottom = 0, right = 0;
    ok = in.u32(top) && in.u32(left) && in.u32(bottom) && in.u32(right);
    return {int32_t(left), int32_t(top), int32_t(right) - int32_t(left), int32_t(bottom) - int32_t(top)};
}

/// The layer records of a PSD or PSB, or none where the file has no layers or they can't be followed.
std::vector<LayerRecord> readLayerRecords(KXByteSpan file)
{
    BigEndianReader in(file);
    uint16_t version = 0;
    uint32_t sectionLength = 0;
    if (!in.skip(4) || !in.u16(version) || (version != 1 && version != 2) || !in.seek(26))
        return {};
    const bool large = version == 2;
    if (!in.u32(sectionLength) || !in.skip(sectionLength) || !in.u32(sectionLength) || !in.skip(sectionLength))
        return {};
    uint64_t layerAndMask = 0, info = 0;
    uint16_t rawCount = 0;
    if (!in.length(large, layerAndMask) || layerAndMask == 0 || !in.length(large, info) || info == 0
        || !in.u16(rawCount))
        return {};
    const int count = std::abs(int(int16_t(rawCount)));
    std::vector<LayerRecord> records(static_cast<size_t>(count));
    std::vector<std::vector<std::pair<int16_t, uint64_t>>> channels(static_cast<size_t>(count));
    for (int index = 0; index < count; ++index) {
        LayerRecord& record = records[size_t(index)];
        bool ok = false;
        record.bounds = readRect(in, ok);
        uint16_t channelCount = 0;
        if (!ok || !in.u16(channelCount))
            return {};
        for (int channel = 0; channel < channelCount; ++channel) {
            uint16_t id = 0;
            uint64_t length = 0;
            if (!in.u16(id) || !in.length(large, length))
                return {};
            channels[size_t(index)].emplace_back(int16_t(id), length);
        }
        uint8_t opacity = 0, clipping = 0, flags = 0, filler = 0;
        uint32_t signature = 0, extra = 0;
        if (!in.u32(signature) || !in.u32(record.blend) || !in.u8(opacity) || !in.u8(clipping) || !in.u8(flags)
            || !in.u8(filler) || !in.u32(extra) || !in.has(extra))
            return {};
        record.opacity = opacity;
        record.hidden = (flags & kFlagHidden) != 0;
        const uint64_t extraEnd = in.at() + extra;
        uint32_t maskLength = 0;
        if (!in.u32(maskLength) || !in.has(maskLength))
            return {};
        const uint64_t maskEnd = in.at() + maskLength;
        if (maskLength >= 16)
            record.maskBounds = readRect(in, ok);
        if (maskLength >= 18 && (!in.u8(record.maskDefault) || !in.u8(record.maskFlags)))
            return {};
        if (!in.seek(maskEnd) || !in.seek(extraEnd))
            return {};
    }
    for (int index = 0; index < count; ++index) {
        LayerRecord& record = records[size_t(index)];
        for (const auto& [id, length] : channels[size_t(index)]) {
            if (!in.has(length))
                return {};
            if (id == kChannelAlpha) {
                record.alphaAt = in.at();
                record.alphaLength = length;
            } else if (id == kChannelUserMask) {
                record.maskAt = in.at();
                record.maskLength = length;
            }
            in.skip(length);
        }
    }
    return records;
}

/// Unpacks one channel's samples, stored whole (compression 0) or as PackBits rows (compression 1), into `plane` of
/// `image`, which has the channel's size. A channel stored otherwise is left alone: false.
bool readChannel(KXByteSpan file, uint64_t at, uint64_t length, bool large, __KXImage* image, int plane)
{
    if (length < 2 || at + length > file.size())
        return false;
    BigEndianReader in(file.subspan(size_t(at), size_t(length)));
    uint16_t compression = 0;
    in.u16(compression);
    const int width = image->width();
    const int height = image->height();
    const int bytes = image->depth() / 8;
    const int planes = image->planes();
    const auto put = [&](int x, int y, const uint8_t* sample) {
        if (bytes == 2)
            image->row<uint16_t>(y)[x * planes + plane] = uint16_t(sample[0] << 8 | sample[1]);
        else
            image->row(y)[x * planes + plane] = sample[0];
    };
    if (compression == kCompressionRaw) {
        if (!in.has(uint64_t(width) * uint64_t(height) * uint64_t(bytes)))
            return false;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                put(x, y, in.data());
                in.skip(uint64_t(bytes));
            }
        return true;
    }
    if (compression != 1 || bytes != 1)
        return false;
    // PackBits: a count for each row, then the rows.
    if (!in.skip(uint64_t(height) * (large ? 4 : 2)))
        return false;
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            uint8_t header = 0;
            if (!in.u8(header))
                return false;
            const int run = int8_t(header);
            if (run >= 0) {
                for (int index = 0; index <= run; ++index) {
                    uint8_t value = 0;
                    if (!in.u8(value) || x >= width)
                        return false;
                    put(x++, y, &value);
                }
            } else if (run != -128) {
                uint8_t value = 0;
                if (!in.u8(value))
                    return false;
                for (int index = 0; index < 1 - run; ++index) {
                    if (x >= width)
                        return false;
                    put(x++, y, &value);
                }
            }
        }
    }
    return true;
}

/// Whether a channel of `length` bytes can hold `width` × `height` samples: PackBits makes at most 64 samples of a
/// byte, so a larger size is damage, and is refused before anything is made of that size.
bool plausibleChannel(_KXRect bounds, uint64_t length)
{
    return bounds.width > 0 && bounds.height > 0 && uint64_t(bounds.width) * uint64_t(bounds.height) <= length * 64;
}

/// The mask as it acts on the layer: over the layer's own rectangle, with the mask's outside colour where its
/// rectangle doesn't reach, and inverted where its record says so. Null for a disabled mask, which hides nothing.
int normalizedMask(const LayerRecord& record, const __KXImage* stored, _KXRect layerBounds, KXImagePtr& mask)
{
    mask = nullptr;
    if (record.maskFlags & kMaskFlagDisabled)
        return kKXNoError;
    const bool wide = stored->depth() == 16;
    KX_TRY(KXImageCreateWithParams2({0, 0, layerBounds.width, layerBounds.height}, stored->depth(), 1,
                                    kKXColorSpaceTypeGray, 0, kKXImageDataSourceDefault, mask.out()));
    const uint16_t outside = wide ? uint16_t(record.maskDefault * 257) : record.maskDefault;
    const bool inverted = record.maskFlags & kMaskFlagInverted;
    const _KXRect& own = record.maskBounds;
    for (int y = 0; y < layerBounds.height; ++y) {
        // In 64 bits: the rectangles come from the file, and may lie anywhere.
        const int64_t storedY = int64_t(layerBounds.y) + y - own.y;
        for (int x = 0; x < layerBounds.width; ++x) {
            const int64_t storedX = int64_t(layerBounds.x) + x - own.x;
            const bool within = storedX >= 0 && storedX < own.width && storedY >= 0 && storedY < own.height;
            if (wide) {
                const uint16_t value = within ? stored->row<uint16_t>(int(storedY))[storedX] : outside;
                mask->row<uint16_t>(y)[x] = inverted ? uint16_t(0xffff - value) : value;
            } else {
                const uint8_t value = within ? stored->row(int(storedY))[storedX] : uint8_t(outside);
                mask->row(y)[x] = inverted ? uint8_t(0xff - value) : value;
            }
        }
    }
    return kKXNoError;
}

/// Gives the layer what its record holds: its blend mode and visibility, and, where its own alpha and mask can be read
/// (stored whole or as PackBits), those with its opacity apart. Otherwise the reader's alpha, which has the opacity
/// and the mask in it, stays, and the layer is fully opaque over it.
int applyRecord(KXByteSpan file, bool large, bool normalizeMask, const LayerRecord& record, KXDecodedLayer& layer)
{
    layer.blend = record.blend;
    layer.visible = !record.hidden;
    if (layer.image->planes() != 4 || layer.bounds != record.bounds)
        return kKXNoError;
    KXImagePtr own;
    KX_TRY(KXImageCreateCopy(layer.image, own.out()));
    bool alphaRead = false;
    if (record.alphaLength > 0) {
        alphaRead = readChannel(file, record.alphaAt, record.alphaLength, large, own, 3);
    } else {
        for (int y = 0; y < own->height(); ++y)
            for (int x = 0; x < own->width(); ++x) {
                if (own->depth() == 16)
                    own->row<uint16_t>(y)[x * 4 + 3] = 0xffff;
                else
                    own->row(y)[x * 4 + 3] = 0xff;
            }
        alphaRead = true;
    }
    KXImagePtr mask;
    bool maskRead = record.maskLength == 0;
    if (!maskRead && plausibleChannel(record.maskBounds, record.maskLength)) {
        KX_TRY(KXImageCreateWithParams2({0, 0, record.maskBounds.width, record.maskBounds.height}, layer.image->depth(),
                                        1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceDefault, mask.out()));
        maskRead = readChannel(file, record.maskAt, record.maskLength, large, mask, 0);
    }
    if (!alphaRead || !maskRead)
        return kKXNoError;
    if (mask && normalizeMask) {
        KXImagePtr normal;
        KX_TRY(normalizedMask(record, mask, layer.bounds, normal));
        mask = std::move(normal);
        if (mask)
            layer.maskBounds = layer.bounds;
    } else if (mask) {
        layer.maskBounds = record.maskBounds;
    }
    layer.image = std::move(own);
    layer.opacity = record.opacity;
    layer.mask = std::move(mask);
    return kKXNoError;
}

} // namespace

int KXDecodePSD(KXByteSpan file, const KXDecodeRequest& request, KXDecodedFile& decoded)
{
    initialise();
    std::vector<Magick::Image> pictures;
    try {
        Magick::Blob blob(file.data(), file.size());
        Magick::ReadOptions options;
        options.quiet(true);
        Magick::readImages(&pictures, blob, options);
    } catch (const Magick::Exception&) {
        return KX_LOGGED(kKXErrBadData);
    }
    KX_REQUIRE(!pictures.empty(), kKXErrBadData);
    Magick::Image& composite = pictures.front();
    decoded.size = {int(composite.columns()), int(composite.rows())};
    decoded.fileDepth = composite.depth() > 8 ? 16 : 8;
    KX_REQUIRE(KXDecodedSizeIsPlausible(decoded.size, file.size(), 2 * 8 * 1032, 0, request.pixels), kKXErrBadData);
    const Magick::Blob icc = composite.iccColorProfile();
    if (icc.length() > 0)
        decoded.icc = QByteArray(static_cast<const char*>(icc.data()), qsizetype(icc.length()));
    const double densityX = composite.xResolution();
    const double densityY = composite.yResolution();
    if (densityX > 0 && densityY > 0) {
        decoded.densityUnit = composite.resolutionUnits() == MagickCore::PixelsPerCentimeterResolution
                                ? kKXDensityUnitsPerCentimeter
                                : kKXDensityUnitsPerInch;
        decoded.densityX = densityX;
        decoded.densityY = densityY;
    }
    decoded.layerCount = int(pictures.size()) - 1;
    if (!request.pixels)
        return kKXNoError;
    // The reader keeps no blend mode, opacity or mask of a layer apart from its pixels: they are read from the
    // layer records.
    const std::vector<LayerRecord> records = readLayerRecords(file);
    const bool large = file.size() > 5 && file[5] == 2;
    try {
        KX_TRY(pixelsOf(composite, composite.matte(), decoded.image));
        for (size_t index = 1; index < pictures.size(); ++index) {
            Magick::Image& picture = pictures[index];
            KXDecodedLayer layer;
            const Magick::Geometry page = picture.page();
            layer.bounds = {int(page.xOff()), int(page.yOff()), int(picture.columns()), int(picture.rows())};
            layer.name = QString::fromStdString(picture.label());
            // The reader gives a hidden layer no way to composite.
            layer.visible = picture.compose() != MagickCore::NoCompositeOp;
            KX_TRY(pixelsOf(picture, true, layer.image));
            if (records.size() + 1 == pictures.size())
                KX_TRY(applyRecord(file, large, request.normalizeMasks, records[index - 1], layer));
            decoded.layers.push_back(std::move(layer));
        }
    } catch (const Magick::Exception&) {
        return KX_LOGGED(kKXErrBadData);
    }
    return kKXNoError;
}

namespace {

// The writer. Magick++'s own PSD writer turns blend keys around and marks hidden layers with the wrong flag, so the
// file is written here, to the format's published layout: big-endian, one section after another, each sample plane
// stored whole and uncompressed.

/// Big-endian output whose lengths can be filled in once what they measure is written.
class BigEndian {
public:
    explicit BigEndian(QByteArray& out)
        : mOut(out)
    {
    }
    void u8(uint8_t value) { mOut.append(char(value)); }
    void u16(uint16_t value)
    {
        u8(uint8_t(value >> 8));
        u8(uint8_t(value));
    }
    void u32(uint32_t value)
    {
        u16(uint16_t(value >> 16));
        u16(uint16_t(value));
    }
    void u64(uint64_t value)
    {
        u32(uint32_t(value >> 32));
        u32(uint32_t(value));
    }
    void bytes(const char* data, qsizetype size) { mOut.append(data, size); }
    void zeros(qsizetype count) { mOut.append(count, '\0'); }
    qsizetype size() const { return mOut.size(); }

    /// A length of 4 or 8 bytes, to be filled in by `endLength`.
    qsizetype beginLength(bool wide)
    {
        const qsizetype at = size();
        wide ? u64(0) : u32(0);
        return at;
    }
    /// Fills in the length begun at `at` with what was written since, padded with zeros to a multiple of `pad`.
    int endLength(qsizetype at, bool wide, int pad = 1)
    {
        const int field = wide ? 8 : 4;
        while ((size() - at - field) % pad != 0)
            u8(0);
        const uint64_t length = uint64_t(size() - at - field);
        KX_REQUIRE(wide || length <= UINT32_MAX, kKXErrUnsupported);
        for (int index = 0; index < field; ++index)
            mOut[at + index] = char(uint8_t(length >> (8 * (field - 1 - index))));
        return kKXNoError;
    }

private:
    QByteArray& mOut;
};

/// One image resource: its signature, ID, an empty name and the data, padded to an even length.
void writeResource(BigEndian& out, uint16_t id, const QByteArray& data)
{
    out.bytes("8BIM", 4);
    out.u16(id);
    out.u16(0);
    out.u32(uint32_t(data.size()));
    out.bytes(data.constData(), data.size());
    if (data.size() % 2 != 0)
        out.u8(0);
}

/// The resolution resource: each direction as 16.16 fixed point, per inch or per centimetre.
QByteArray resolutionResource(const KXEncodeRequest& request)
{
    QByteArray data;
    BigEndian out(data);
    const uint16_t unit = request.densityUnit == kKXDensityUnitsPerCentimeter ? 2 : 1;
    for (const double density : {request.densityX, request.densityY}) {
        out.u32(uint32_t(std::lround(density * 65536.0)));
        out.u16(unit);
        out.u16(unit);
    }
    return data;
}

/// One plane of an image, big-endian; 255 (or 65535) everywhere for a missing alpha.
void writePlane(BigEndian& out, const __KXImage* image, int plane)
{
    const bool wide = image->depth() == 16;
    const int planes = image->planes();
    for (int y = 0; y < image->height(); ++y) {
        if (wide) {
            const uint16_t* row = image->row<uint16_t>(y);
            for (int x = 0; x < image->width(); ++x)
                out.u16(plane < planes ? row[x * planes + plane] : 0xffff);
        } else {
            const uint8_t* row = image->row(y);
            for (int x = 0; x < image->width(); ++x)
                out.u8(plane < planes ? row[x * planes + plane] : 0xff);
        }
    }
}

/// A layer's pixels and mask at the composite's depth.
struct PreparedLayer {
    const KXDecodedLayer* layer = nullptr;
    KXImagePtr image;
    KXImagePtr mask;
    std::vector<int16_t> channels;
};

int prepareLayer(const KXDecodedLayer& layer, int depth, PreparedLayer& prepared)
{
    KX_REQUIRE(layer.image && (layer.image->planes() == 3 || layer.image->planes() == 4), kKXErrBadParam);
    KX_REQUIRE(layer.image->width() == layer.bounds.width && layer.image->height() == layer.bounds.height,
               kKXErrBadParam);
    prepared.layer = &layer;
    prepared.image = KXRetainC(layer.image.get());
    if (layer.image->depth() != depth)
        KX_TRY(KXImageCreateConverted(layer.image, depth, layer.image->planes(), prepared.image.out()));
    if (layer.mask) {
        KX_REQUIRE(layer.mask->width() == layer.maskBounds.width && layer.mask->height() == layer.maskBounds.height,
                   kKXErrBadParam);
        prepared.mask = KXRetainC(layer.mask.get());
        if (layer.mask->depth() != depth || layer.mask->planes() != 1)
            KX_TRY(KXImageCreateConverted(layer.mask, depth, 1, prepared.mask.out()));
    }
    if (prepared.image->planes() == 4)
        prepared.channels.push_back(kChannelAlpha);
    prepared.channels.insert(prepared.channels.end(), {0, 1, 2});
    if (prepared.mask)
        prepared.channels.push_back(kChannelUserMask);
    return kKXNoError;
}

/// The Pascal-string name, in UTF-8 cut to whole characters within 255 bytes, padded with the length to a multiple
/// of 4.
void writeLayerName(BigEndian& out, const QString& name)
{
    QString cut = name;
    QByteArray utf8 = cut.toUtf8();
    while (utf8.size() > 255) {
        cut.chop(1);
        utf8 = cut.toUtf8();
    }
    out.u8(uint8_t(utf8.size()));
    out.bytes(utf8.constData(), utf8.size());
    for (qsizetype written = utf8.size() + 1; written % 4 != 0; ++written)
        out.u8(0);
}

uint64_t channelBytes(const PreparedLayer& prepared, int16_t channel)
{
    const __KXImage* image = channel == kChannelUserMask ? prepared.mask.get() : prepared.image.get();
    return 2 + uint64_t(image->width()) * uint64_t(image->height()) * uint64_t(image->depth() / 8);
}

void writeRect(BigEndian& out, _KXRect rect)
{
    out.u32(uint32_t(rect.y));
    out.u32(uint32_t(rect.x));
    out.u32(uint32_t(rect.y + rect.height));
    out.u32(uint32_t(rect.x + rect.width));
}

int writeLayers(BigEndian& out, const std::vector<PreparedLayer>& layers, bool compositeAlpha, bool large)
{
    const qsizetype info = out.beginLength(large);
    // A negative count says that the composite's extra channel is its transparency.
    out.u16(uint16_t(compositeAlpha ? -int16_t(layers.size()) : int16_t(layers.size())));
    for (const PreparedLayer& prepared : layers) {
        const KXDecodedLayer& layer = *prepared.layer;
        writeRect(out, layer.bounds);
        out.u16(uint16_t(prepared.channels.size()));
        for (const int16_t channel : prepared.channels) {
            out.u16(uint16_t(channel));
            large ? out.u64(channelBytes(prepared, channel)) : out.u32(uint32_t(channelBytes(prepared, channel)));
        }
        out.bytes("8BIM", 4);
        out.u32(layer.blend);
        out.u8(uint8_t(std::clamp(layer.opacity, 0, 255)));
        out.u8(0);
        out.u8(layer.visible ? 0 : kFlagHidden);
        out.u8(0);
        const qsizetype extra = out.beginLength(false);
        if (prepared.mask) {
            out.u32(20);
            writeRect(out, layer.maskBounds);
            out.u8(kMaskDefaultShown);
            out.u8(0);
            out.u16(0);
        } else {
            out.u32(0);
        }
        out.u32(0);
        writeLayerName(out, layer.name);
        KX_TRY(out.endLength(extra, false));
    }
    for (const PreparedLayer& prepared : layers)
        for (const int16_t channel : prepared.channels) {
            out.u16(kCompressionRaw);
            if (channel == kChannelUserMask)
                writePlane(out, prepared.mask, 0);
            else
                writePlane(out, prepared.image, channel == kChannelAlpha ? 3 : channel);
        }
    return out.endLength(info, large, 4);
}

} // namespace

int KXEncodePSD(const __KXImage* image, const std::vector<KXDecodedLayer>& layers, QByteArray& file,
                const KXEncodeRequest& request, bool large)
{
    KX_REQUIRE(image && (image->depth() == 8 || image->depth() == 16), kKXErrBadFormat);
    KX_REQUIRE(image->planes() == 3 || image->planes() == 4, kKXErrBadFormat);
    const int maximum = large ? 300000 : 30000;
    KX_REQUIRE(image->width() <= maximum && image->height() <= maximum, kKXErrUnsupported);
    std::vector<PreparedLayer> prepared(layers.size());
    for (size_t index = 0; index < layers.size(); ++index)
        KX_TRY(prepareLayer(layers[index], image->depth(), prepared[index]));

    file.clear();
    BigEndian out(file);
    out.bytes("8BPS", 4);
    out.u16(large ? 2 : 1);
    out.zeros(6);
    out.u16(uint16_t(image->planes()));
    out.u32(uint32_t(image->height()));
    out.u32(uint32_t(image->width()));
    out.u16(uint16_t(image->depth()));
    out.u16(kColorModeRGB);
    out.u32(0);

    const qsizetype resources = out.beginLength(false);
    if (request.densityUnit != kKXDensityUnitsNone && request.densityX > 0 && request.densityY > 0)
        writeResource(out, kResourceResolution, resolutionResource(request));
    if (!request.icc.isEmpty())
        writeResource(out, kResourceICC, request.icc);
    if (!request.xmp.isEmpty())
        writeResource(out, kResourceXMP, request.xmp);
    KX_TRY(out.endLength(resources, false));

    const qsizetype layerAndMask = out.beginLength(large);
    if (!prepared.empty())
        KX_TRY(writeLayers(out, prepared, image->planes() == 4, large));
    out.u32(0);
    KX_TRY(out.endLength(layerAndMask, large));

    out.u16(kCompressionRaw);
    for (int plane = 0; plane < image->planes(); ++plane)
        writePlane(out, image, plane);
    return kKXNoError;
}
