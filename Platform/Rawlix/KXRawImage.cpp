#include "Platform/Rawlix/KXRawImage.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Rawlix/KXRawCameraTables.h"
#include "Platform/Rawlix/KXRawIsolation.h"
#include "Platform/Rawlix/KXRawLibRaw.h"
#include "Platform/Rawlix/KXRawMath.h"

#include <QFile>

#include <functional>
#include <numeric>
#include <optional>
#include <span>

using namespace KXRawMath;

namespace {

constexpr int kSmallestSide = 6;
constexpr qint64 kLargestFile = qint64(1) << 31;
/// No camera's compression comes near this, so a file that claims more has a damaged header.
constexpr qint64 kMostSitesPerByte = 256;
/// LibRaw's `filters` for an X-Trans sensor, and the least that describes a pattern two sites wide.
constexpr unsigned kXTransFilters = 9;
constexpr unsigned kLeastPatternFilters = 1000;

int statusOf(int libRawResult)
{
    switch (libRawResult) {
    case LIBRAW_SUCCESS: return kKXNoError;
    case LIBRAW_FILE_UNSUPPORTED: return kKXErrUnknownType;
    case LIBRAW_CANCELLED_BY_CALLBACK: return kKXErrCancelled;
    case LIBRAW_UNSUFFICIENT_MEMORY: return kKXErrMemory;
    default: return kKXErrBadData;
    }
}

/// The picture's area of what LibRaw has unpacked (its visible area, less a DNG's default crop), with its levels.
class UnpackedSensor {
public:
    explicit UnpackedSensor(KXRawLibRaw& raw)
        : mRaw(raw)
        , mColor(raw.imgdata.color)
        , mWhite(float(mColor.maximum))
    {
        const libraw_rawdata_t& data = raw.imgdata.rawdata;
        const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
        mChannels = data.color4_image ? 4 : data.color3_image ? 3 : 1;
        const ushort* samples = data.color4_image ? *data.color4_image
                              : data.color3_image ? *data.color3_image
                                                  : data.raw_image;
        mPitch = sizes.raw_pitch / sizeof(ushort);
        const _KXRect crop = raw.defaultCrop();
        mOrigin = {crop.x, crop.y};
        mSize = {crop.width, crop.height};
        const size_t left = size_t(sizes.left_margin) + size_t(crop.x);
        if (samples && mSize.width >= kSmallestSide && mSize.height >= kSmallestSide
            && mPitch >= (left + mSize.width) * mChannels) {
            mSamples = samples + (size_t(sizes.top_margin) + size_t(crop.y)) * mPitch + left * mChannels;
        }
    }

    bool isUsable() const { return mSamples && mWhite > black(0, 0, 0); }
    _KXSize size() const { return mSize; }
    int channels() const { return mChannels; }
    const ushort* row(int y) const { return mSamples + size_t(y) * mPitch; }
    /// 0 to 3: red, green, blue, and the second green of a Bayer sensor.
    int channelAt(int x, int y) const { return mRaw.COLOR(y + mOrigin.y, x + mOrigin.x) & 3; }

    /// The sites along a row after which the black level repeats.
    int blackPeriod() const { return hasBlackPattern() ? int(mColor.cblack[5]) : 1; }

    float black(int x, int y, int channel) const
    {
        const unsigned* levels = mColor.cblack;
        const unsigned patterned
            = hasBlackPattern() ? levels[6 + (y + mOrigin.y) % levels[4] * levels[5] + (x + mOrigin.x) % levels[5]] : 0;
        return float(mColor.black) + float(levels[channel]) + float(patterned);
    }

    /// The factor that takes a sample, less its black level, to 1 at the white level.
    float gain(float blackLevel) const { return 1 / greater(mWhite - blackLevel, 1); }

    /// Many sensors clip below the white level that is known for them, which would leave highlights magenta. When
    /// many sites pile up at a top that is not far below it, that top is the real one.
    void findClippingLevel()
    {
        constexpr float kLowestShare = 0.75f;
        constexpr float kPileWidth = 0.01f;
        constexpr size_t kSitesPerPiledSite = 5000;
        constexpr size_t kSitesPerHotSite = 100000;
        constexpr int kRowStep = 5; // Meets every row of either pattern.

        std::vector<size_t> counts(kKXRawFullScale + 1);
        size_t total = 0;
        for (int y = 0; y < mSize.height; y += kRowStep, total += mSize.width)
            std::for_each(row(y), row(y) + mSize.width, [&](ushort sample) { ++counts[sample]; });
        int top = kKXRawFullScale;
        for (size_t above = counts[top]; top > 0 && above <= total / kSitesPerHotSite; above += counts[top])
            --top;

        const int width = std::max(1, int(float(top) * kPileWidth));
        if (float(top) < kLowestShare * mWhite || top < 2 * width)
            return;
        const auto sitesBelow
            = [&](int level) { return std::accumulate(&counts[level - width] + 1, &counts[level] + 1, size_t(0)); };
        if (sitesBelow(top) > total / kSitesPerPiledSite && sitesBelow(top) > 3 * sitesBelow(top - width))
            mWhite = lesser(mWhite, float(top - width));
    }

private:
    bool hasBlackPattern() const
    {
        const uint64_t cells = uint64_t(mColor.cblack[4]) * mColor.cblack[5];
        return cells > 0 && cells <= LIBRAW_CBLACK_SIZE - 6;
    }

    KXRawLibRaw& mRaw;
    const libraw_colordata_t& mColor;
    float mWhite;
    const ushort* mSamples = nullptr;
    size_t mPitch;
    int mChannels;
    /// Where the picture starts in the visible area.
    _KXPoint mOrigin;
    _KXSize mSize;
};

/// The place in the pattern of the sensor's first site; null when its pattern is another one.
std::optional<_KXPoint> findPhase(const UnpackedSensor& sensor, bool bayer)
{
    constexpr int kCheckedSites = 24; // A multiple of every period that LibRaw can describe.
    const auto fits = [&](_KXPoint phase) {
        for (int y = 0; y < kCheckedSites; ++y) {
            for (int x = 0; x < kCheckedSites; ++x) {
                const int channel = sensor.channelAt(x, y);
                if ((channel == 3 ? KXRawCFA::kGreen : channel) != KXRawCFA::colorAt(bayer, phase, x, y))
                    return false;
            }
        }
        return true;
    };
    const int period = bayer ? KXRawCFA::kBayerPeriod : KXRawCFA::kXTransPeriod;
    for (int y = 0; y < period; ++y) {
        for (int x = 0; x < period; ++x) {
            if (fits({x, y}))
                return _KXPoint {x, y};
        }
    }
    return std::nullopt;
}

KX_RAW_ROW_LOOP void levelSensorRow(const ushort* samples, const float* blacks, const float* gains, int count,
                                    uint16_t* __restrict out)
{
    for (int x = 0; x < count; ++x)
        out[x] = toSample((float(samples[x]) - blacks[x]) * gains[x]);
}

/// The sensor's levelled samples, site for site, and the place in the pattern of its first site.
int readMosaic(const UnpackedSensor& sensor, bool bayer, __KXProgress* progress, KXImagePtr& mosaic, _KXPoint& phase)
{
    const std::optional<_KXPoint> found = findPhase(sensor, bayer);
    KX_REQUIRE(found, kKXErrUnsupported);
    phase = *found;
    const auto [width, height] = sensor.size();
    mosaic = KXImageMake({0, 0, width, height}, 16, 1);
    KX_REQUIRE(mosaic, kKXErrMemory);

    const int period = bayer ? KXRawCFA::kBayerPeriod : KXRawCFA::kXTransPeriod;
    const int levelPeriod = std::lcm(period, sensor.blackPeriod());
    return KXParallelRows(0, height, progress, [&, width = width](int top, int bottom) {
        std::vector<float> blacks(width);
        std::vector<float> gains(width);
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < width; ++x) {
                blacks[x] = x < levelPeriod ? sensor.black(x, y, sensor.channelAt(x, y)) : blacks[x - levelPeriod];
                gains[x] = x < levelPeriod ? sensor.gain(blacks[x]) : gains[x - levelPeriod];
            }
            levelSensorRow(sensor.row(y), blacks.data(), gains.data(), width, mosaic->row<uint16_t>(y));
        }
    });
}

int readFullColor(const UnpackedSensor& sensor, bool monochrome, __KXProgress* progress, KXImagePtr& pixels)
{
    const _KXSize size = sensor.size();
    pixels = KXImageMake({0, 0, size.width, size.height}, 16, 3);
    KX_REQUIRE(pixels, kKXErrMemory);
    return KXParallelRows(0, size.height, progress, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            uint16_t* out = pixels->row<uint16_t>(y);
            for (int x = 0; x < size.width; ++x) {
                for (int plane = 0; plane < 3; ++plane) {
                    const int channel = monochrome ? 0 : plane;
                    const float black = sensor.black(x, y, channel);
                    *out++ = toSample((float(sensor.row(y)[x * sensor.channels() + channel]) - black)
                                      * sensor.gain(black));
                }
            }
        }
    });
}

template <class Matrix>
KXRawMatrixD topLeftOf(const Matrix& matrix)
{
    KXRawMatrixD values;
    for (size_t index = 0; index < values.size(); ++index)
        values[index] = matrix[index / 3][index % 3];
    return values;
}

/// A DNG's colour matrix describes a reference camera; its analogue balance and calibration lead to this one.
KXRawColorCalibration readDNGCalibration(const libraw_dng_color_t& color, const float* analogBalance)
{
    KXRawColorCalibration result {color.illuminant, {}, topLeftOf(color.forwardmatrix)};
    const bool isCalibrated = color.calibration[0][0] > 0;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += (isCalibrated ? color.calibration[row][k] : float(row == k)) * color.colormatrix[k][column];
            result.xyzToCamera[3 * row + column] = sum * (analogBalance[row] > 0 ? analogBalance[row] : 1);
        }
    }
    return result;
}

KXRawColorModel readColorModel(const libraw_colordata_t& color, bool isDNG)
{
    std::optional<KXRawColorModel> model;
    if (isDNG) {
        model = KXRawColorModel::make({readDNGCalibration(color.dng_color[0], color.dng_levels.analogbalance),
                                       readDNGCalibration(color.dng_color[1], color.dng_levels.analogbalance)});
    }
    if (!model)
        model = KXRawColorModel::make({{.xyzToCamera = topLeftOf(color.cam_xyz)}});
    if (!model)
        model = KXRawColorModel::fromSRGBMatrix(topLeftOf(color.rgb_cam),
                                                {color.pre_mul[0], color.pre_mul[1], color.pre_mul[2]});
    return model ? *model : *KXRawColorModel::fromSRGBMatrix({1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1});
}

/// A TIFF file's first directory, which a DNG's camera fields lie in: its entries by tag, read within the bytes.
class FirstDirectory {
public:
    struct Entry {
        uint32_t type = 0;
        uint32_t count = 0;
        uint32_t value = 0; ///< The value, or where the values lie.
    };

    explicit FirstDirectory(std::span<const uint8_t> file)
        : mFile(file)
        , mLittle(file.size() >= 8 && file[0] == 'I' && file[1] == 'I')
        , mTIFF(file.size() >= 8 && (mLittle || (file[0] == 'M' && file[1] == 'M')))
    {
    }

    std::optional<uint32_t> read(uint64_t at, int bytes) const
    {
        if (!mTIFF || at + uint64_t(bytes) > mFile.size())
            return std::nullopt;
        uint32_t value = 0;
        for (int index = 0; index < bytes; ++index)
            value |= uint32_t(mFile[at + uint64_t(mLittle ? index : bytes - 1 - index)]) << (8 * index);
        return value;
    }

    std::optional<Entry> find(uint16_t wanted) const
    {
        const std::optional<uint32_t> directory = read(4, 4);
        const std::optional<uint32_t> entries = directory ? read(*directory, 2) : std::nullopt;
        for (uint32_t entry = 0; entries && entry < *entries; ++entry) {
            const uint64_t at = uint64_t(*directory) + 2 + 12 * uint64_t(entry);
            const std::optional<uint32_t> tag = read(at, 2), type = read(at + 2, 2), count = read(at + 4, 4);
            const std::optional<uint32_t> value = read(at + 8, 4);
            if (!tag || !type || !count || !value)
                return std::nullopt;
            if (*tag == wanted)
                return Entry {*type, *count, *value};
        }
        return std::nullopt;
    }

private:
    std::span<const uint8_t> mFile;
    bool mLittle;
    bool mTIFF;
};

/// Whether the bytes are of a DNG, which names its version in its first directory.
bool isDNG(std::span<const uint8_t> file)
{
    constexpr uint16_t kDNGVersion = 50706;
    return FirstDirectory(file).find(kDNGVersion).has_value();
}

/// Whether the bytes are of a CR2, which says so after its TIFF header.
bool isCR2(std::span<const uint8_t> file)
{
    return file.size() > 16 && file[0] == 'I' && file[1] == 'I' && file[8] == 'C' && file[9] == 'R' && file[10] == 2;
}

/// The white of a DNG's AsShotWhiteXY, the light that the camera balanced for as a chromaticity; none where the file
/// gives no such white. LibRaw reads the tag but keeps only what it makes of it.
std::optional<KXRawChromaticity> readAsShotWhiteXY(std::span<const uint8_t> file)
{
    constexpr uint16_t kAsShotWhiteXY = 50729;
    constexpr uint16_t kRational = 5;
    const FirstDirectory directory(file);
    const std::optional<FirstDirectory::Entry> entry = directory.find(kAsShotWhiteXY);
    if (!entry || entry->type != kRational || entry->count != 2)
        return std::nullopt;
    double xy[2] {};
    for (int index = 0; index < 2; ++index) {
        const std::optional<uint32_t> numerator = directory.read(entry->value + 8 * uint64_t(index), 4);
        const std::optional<uint32_t> denominator = directory.read(entry->value + 8 * uint64_t(index) + 4, 4);
        if (!numerator || !denominator || *denominator == 0)
            return std::nullopt;
        xy[index] = double(*numerator) / double(*denominator);
    }
    // A chromaticity of a light lies inside the spectral locus, well away from its edges.
    if (!(xy[0] > 0.05 && xy[1] > 0.05 && xy[0] + xy[1] < 0.95))
        return std::nullopt;
    return KXRawChromaticity {xy[0], xy[1]};
}

/// LibRaw's word for a camera that recorded that it balanced the light itself, but not how: its first multiplier.
constexpr float kBalancedAutomatically = -1;

/// The white balance as shot, the least multiplier 1. In order: the multipliers that LibRaw gives (a DNG's
/// AsShotNeutral, else those of the maker's notes), a DNG's AsShotWhiteXY, the average grey of the picture where the
/// camera balanced automatically and recorded only that, and else that of daylight.
KXRawVec3 readMultipliers(const libraw_colordata_t& color, const KXRawColorModel& model,
                          std::optional<KXRawChromaticity> asShotWhite, const std::function<KXRawVec3()>& averageGrey)
{
    constexpr float kWidestRatio = 50;
    constexpr KXRawTemperature kDaylight {5500, 10};
    const auto credible = [&](Color multipliers) {
        return std::isfinite(multipliers.r + multipliers.g + multipliers.b)
            && smallest(multipliers) * kWidestRatio > largest(multipliers);
    };
    Color multipliers = load(color.cam_mul, 0);
    if (!credible(multipliers) && asShotWhite) {
        const KXRawVec3 neutral = model.neutralFor(KXRawTemperature::fromChromaticity(*asShotWhite));
        multipliers = {1 / neutral[0], 1 / neutral[1], 1 / neutral[2]};
    }
    if (!credible(multipliers) && color.cam_mul[0] == kBalancedAutomatically) {
        const KXRawVec3 grey = averageGrey();
        multipliers = {grey[0], grey[1], grey[2]};
    }
    if (!credible(multipliers)) {
        const KXRawVec3 neutral = model.neutralFor(kDaylight);
        multipliers = {1 / neutral[0], 1 / neutral[1], 1 / neutral[2]};
    }
    const float least = smallest(multipliers);
    return {multipliers.r / least, multipliers.g / least, multipliers.b / least};
}

/// The figures of a typical sensor, for cameras that no table describes.
std::array<double, 6> typicalNoise(float iso)
{
    const double gain = std::max(iso / 100.0, 1.0);
    const double shot = gain / 30000;
    const double read = 5e-8 + std::pow(3 * shot, 2);
    return {shot, shot, shot, read, read, read};
}

QString textOf(std::span<const char> field)
{
    return QString::fromUtf8(field.data(), qsizetype(strnlen(field.data(), field.size()))).trimmed();
}

KXRawSensorInfo describeSensor(const libraw_data_t& data, std::optional<KXRawChromaticity> asShotWhite,
                               const std::function<KXRawVec3()>& averageGrey)
{
    constexpr float kLargestBaseline = 8;
    const bool isDNG = data.idata.dng_version != 0;
    const float baseline = data.color.dng_levels.baseline_exposure;

    KXRawSensorInfo sensor;
    sensor.maker = textOf(data.idata.make);
    sensor.model = textOf(data.idata.model);
    sensor.altId = textOf(data.color.UniqueCameraModel);
    sensor.iso = limit(data.other.iso_speed, 0, 1e7f);
    sensor.identity = false;
    sensor.bayer = data.idata.filters != kXTransFilters;
    sensor.baselineExposure = isDNG && std::abs(baseline) <= kLargestBaseline ? baseline : 0;
    sensor.noise = typicalNoise(sensor.iso);
    if (data.idata.colors > 1)
        sensor.colorModel = readColorModel(data.color, isDNG);
    KXRawCameraTables::apply(sensor);
    if (data.idata.colors > 1)
        sensor.multipliers = readMultipliers(data.color, sensor.colorModel, asShotWhite, averageGrey);
    return sensor;
}

void describeFile(const libraw_data_t& data, KXRawFileSupport& file)
{
    constexpr int kOrientationOfFlip[] {1, 2, 4, 3, 5, 8, 6, 7};
    file.setOrientation(KXMetaDataOrientation(kOrientationOfFlip[data.sizes.flip & 7]));
    if (data.lens.FocalLengthIn35mmFormat > 0 && data.other.focal_len > 0)
        file.setModelProperty(KXRawFileSupport::kScaleFactor35efl,
                              data.lens.FocalLengthIn35mmFormat / data.other.focal_len);
    // Its kind is known only once it is unpacked.
    file.setHasEmbeddedPreview(data.thumbnail.tlength > 0);
}

int readFile(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    KX_REQUIRE(file.exists(), kKXErrFileNotFound);
    KX_REQUIRE(file.open(QIODevice::ReadOnly), kKXErrRead);
    KX_REQUIRE(file.size() < kLargestFile, kKXErrUnknownType);
    bytes = file.readAll();
    KX_REQUIRE(file.error() == QFile::NoError, kKXErrRead);
    KX_REQUIRE(!bytes.isEmpty(), kKXErrUnknownType);
    return kKXNoError;
}

int unpack(KXRawLibRaw& raw, QByteArray& bytes, __KXProgress* progress)
{
    // By default, LibRaw prints these. It also reports them in its results.
    raw.set_dataerror_handler([](void*, const char*, int) {}, nullptr);
    raw.set_memerror_handler([](void*, const char*, const char*) {}, nullptr);
    const std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    // A DNG's tiles of lossless JPEG are read here, at once, where LibRaw would read them one after another, and a
    // CR2's stream of it here too: LibRaw only identifies the file. Any other file, the process that checks the bytes
    // unpacks, and what it hands back spares this one the same unpack.
    const bool dng = isDNG(file);
    const bool tiled = dng || isCR2(file);
    KXRawHandover handover;
    KX_TRY(tiled ? KXRawCheckOpensSafely(file, kKXRawOpenStepIdentify) : KXRawCheckUnpacksSafely(file, handover));
    KX_TRY(statusOf(raw.open_buffer(bytes.data(), size_t(bytes.size()))));

    const libraw_data_t& data = raw.imgdata;
    KX_REQUIRE(qint64(data.sizes.raw_width) * data.sizes.raw_height <= bytes.size() * kMostSitesPerByte, kKXErrBadData);
    KX_REQUIRE(!raw.is_fuji_rotated() && !data.idata.is_foveon, kKXErrUnsupported);
    KX_REQUIRE(data.idata.colors == 1 || textOf(data.idata.cdesc).startsWith(QLatin1String("RGB")), kKXErrUnsupported);

    if (tiled && (dng ? raw.unpackLosslessDNGTiles(file) : raw.unpackLosslessJPEGSlices(file)))
        return KXProgressCheckCancel(progress);
    if (tiled)
        KX_TRY(KXRawCheckUnpacksSafely(file, handover));
    if (raw.adoptUnpacked(handover.bytes()))
        return KXProgressCheckCancel(progress);
    const KXProgressCancelWatch watch(progress, [&] { raw.setCancelFlag(); });
    const int status = statusOf(raw.unpack());
    KX_TRY(KXProgressCheckCancel(progress));
    return KX_LOGGED(status == kKXErrUnknownType ? kKXErrUnsupported : status);
}

} // namespace

int KXRawImage::load(KXRawFileSupport& file, __KXProgress* progress)
{
    mPixels.reset();
    return KXCatchErrors([&]() -> int {
        QByteArray bytes;
        KX_TRY(readFile(file.path(), bytes));
        const auto raw = std::make_unique<KXRawLibRaw>();
        KX_TRY(unpack(*raw, bytes, progress));
        const std::optional<KXRawChromaticity> asShotWhite
            = raw->imgdata.idata.dng_version
                ? readAsShotWhiteXY({reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())})
                : std::nullopt;
        // Nothing reads the file after the unpack: let its bytes go before the mosaic is made beside LibRaw's copy.
        raw->recycle_datastream();
        bytes = QByteArray();
        KX_REQUIRE(!file.cancelled(), kKXErrCancelled);

        const libraw_data_t& data = raw->imgdata;
        UnpackedSensor sensor(*raw);
        KX_REQUIRE(sensor.isUsable(), kKXErrBadData);
        const bool monochrome = data.idata.colors == 1;
        KXImagePtr pixels;
        _KXPoint phase {};
        if (monochrome || sensor.channels() > 1) {
            KX_TRY(readFullColor(sensor, monochrome, progress, pixels));
        } else {
            const unsigned filters = data.idata.filters;
            KX_REQUIRE(filters == kXTransFilters || filters >= kLeastPatternFilters, kKXErrUnsupported);
            if (!data.idata.dng_version)
                sensor.findClippingLevel();
            KX_TRY(readMosaic(sensor, filters != kXTransFilters, progress, pixels, phase));
        }

        const bool bayer = data.idata.filters != kXTransFilters;
        mSensor = describeSensor(data, asShotWhite, [&] { return averageGreyBalance(pixels.get(), bayer, phase); });
        mSensor.phase = phase;
        mPixels = std::move(pixels);
        describeFile(data, file);
        return kKXNoError;
    });
}

KXRawVec3 KXRawImage::averageGreyBalance(const __KXImage* pixels, bool bayer, _KXPoint phase)
{
    // Blocks of 8 by 8 sites, as in the common development of RAW files; a block with a site within 1 % of clipping
    // tells nothing of the light's colour, and is left out whole.
    constexpr int kBlock = 8;
    constexpr int kNearClipping = kKXRawFullScale * 99 / 100;
    if (!pixels)
        return {1, 1, 1};
    const int width = pixels->width(), height = pixels->height(), planes = pixels->planes();
    const int blocks = (height + kBlock - 1) / kBlock;
    std::vector<std::array<double, 6>> rows(size_t(std::max(blocks, 0)));
    KXParallelFor(blocks, nullptr, [&](int block) {
        std::array<double, 6>& total = rows[size_t(block)];
        const int top = block * kBlock, bottom = std::min(top + kBlock, height);
        for (int left = 0; left < width; left += kBlock) {
            std::array<double, 6> sum {};
            bool clipped = false;
            for (int y = top; y < bottom && !clipped; ++y) {
                const uint16_t* row = pixels->row<uint16_t>(y);
                for (int x = left; x < std::min(left + kBlock, width) && !clipped; ++x) {
                    for (int plane = 0; plane < planes; ++plane) {
                        const uint16_t sample = row[size_t(x) * size_t(planes) + size_t(plane)];
                        const int channel = planes == 1 ? int(KXRawCFA::colorAt(bayer, phase, x, y)) : plane;
                        clipped = clipped || sample > kNearClipping;
                        sum[size_t(channel)] += sample;
                        sum[size_t(channel) + 3] += 1;
                    }
                }
            }
            if (!clipped) {
                for (size_t index = 0; index < sum.size(); ++index)
                    total[index] += sum[index];
            }
        }
        return kKXNoError;
    });
    std::array<double, 6> total {};
    for (const std::array<double, 6>& row : rows) {
        for (size_t index = 0; index < total.size(); ++index)
            total[index] += row[index];
    }
    KXRawVec3 balance {1, 1, 1};
    for (size_t channel = 0; channel < 3; ++channel)
        balance[channel] = total[channel] > 0 ? float(total[channel + 3] / total[channel]) : 0;
    if (!(balance[0] > 0 && balance[1] > 0 && balance[2] > 0))
        return {1, 1, 1};
    const float least = std::min({balance[0], balance[1], balance[2]});
    return {balance[0] / least, balance[1] / least, balance[2] / least};
}

KXSharedPtrCpp<KXRawSource> KXRawImage::createRawSource(KXRawFileSupport* file)
{
    if (!file || load(*file, nullptr) != kKXNoError || !isMosaic())
        return nullptr;
    return KXMakeShared<KXRawSource>(mPixels, mSensor.bayer, mSensor.phase);
}
