/*
 * Turns the bytes of a DCP file into a colour model, a sampled tone curve and a baked colour
 * table. `readTags` collects numbers by tag, and the later steps pick theirs from that map, where
 * a missing tag reads as an empty vector. The colour model comes first in `load`, because it finds
 * the light of the photo, which sets how the two calibration maps are blended. Damage to the
 * directory or a lack of usable matrices ends in null, while a malformed map or curve is merely
 * left out.
 */
#include "Platform/Rawlix/Color/KXRawCameraProfile.h"

#include "Platform/Rawlix/Color/KXRawHSV.h"

#include <QDataStream>

#include <map>

using namespace KXRawMath;

namespace {

constexpr int kTableDimension = 49;
constexpr float kLargestExposureOffset = 4;

enum Tag : uint16_t {
    kColorMatrix1 = 50721,
    kColorMatrix2 = 50722,
    kIlluminant1 = 50778,
    kIlluminant2 = 50779,
    kHueSatMapDims = 50937,
    kHueSatMapData1 = 50938,
    kHueSatMapData2 = 50939,
    kToneCurve = 50940,
    kForwardMatrix1 = 50964,
    kForwardMatrix2 = 50965,
    kLookTableDims = 50981,
    kLookTableData = 50982,
    kHueSatMapEncoding = 51107,
    kLookTableEncoding = 51108,
    kBaselineExposureOffset = 51109,
};

enum FieldType : uint16_t { kShort = 3, kLong = 4, kRational = 5, kSignedRational = 10, kFloat = 11 };

/// The numbers of each tag; a tag that is absent has none.
using Tags = std::map<uint16_t, std::vector<float>>;

template <class Number>
Number take(QDataStream& stream)
{
    // Starts at zero, and QDataStream also yields zero for numbers past the end, so a short file
    // gives no stray values.
    Number value {};
    stream >> value;
    return value;
}

template <class Integer>
float takeRational(QDataStream& stream)
{
    // Two statements fix the reading order, numerator first. They use `double` because a `float`
    // can't hold each 32-bit integer exactly.
    const double numerator = take<Integer>(stream);
    const double denominator = take<Integer>(stream);
    return denominator != 0 ? float(numerator / denominator) : 0;
}

float takeValue(QDataStream& stream, uint16_t type)
{
    switch (type) {
    case kShort: return take<quint16>(stream);
    case kLong: return float(take<quint32>(stream));
    case kRational: return takeRational<quint32>(stream);
    case kSignedRational: return takeRational<qint32>(stream);
    // Reached for `kFloat`: `readTags` stores no values for types whose size is 0.
    default: return limit(take<float>(stream), -1e6f, 1e6f);
    }
}

/// 0 for the types that hold nothing of interest.
qint64 sizeOfType(uint16_t type)
{
    return type == kShort                               ? 2
         : type == kLong || type == kFloat              ? 4
         : type == kRational || type == kSignedRational ? 8
                                                        : 0;
}

/// A profile is laid out like a TIFF file with one directory and a magic number of its own. Empty when it is damaged.
Tags readTags(const QByteArray& bytes)
{
    constexpr quint16 kMagic = 0x4352;
    constexpr qint64 kEntrySize = 12;
    constexpr qint64 kInlineSize = 4;
    constexpr int kMostEntries = 256;

    QDataStream stream(bytes);
    // QDataStream would otherwise read 8 bytes for a `float`, while the file holds 4.
    stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
    stream.setByteOrder(bytes.startsWith("MM") ? QDataStream::BigEndian : QDataStream::LittleEndian);
    stream.skipRawData(2);
    if (take<quint16>(stream) != kMagic)
        return {};
    // Moves the stream only if the whole range lies within the bytes. Offsets and counts come from
    // 32-bit fields, so their sums and products fit easily in 64 bits.
    const auto seek = [&](qint64 offset, qint64 length) {
        return offset + length <= bytes.size() && stream.device()->seek(offset);
    };

    const qint64 directory = take<quint32>(stream);
    const int entryCount = seek(directory, 2) ? take<quint16>(stream) : 0;
    Tags tags;
    for (int entry = 0; entry < std::min(entryCount, kMostEntries); ++entry) {
        // Each entry is sought afresh, since reading the values of the previous one may have moved
        // the stream elsewhere. With the directory at 8, entry 2 starts at 8 + 2 + 24 = 34.
        if (!seek(directory + 2 + entry * kEntrySize, kEntrySize))
            return {};
        const uint16_t tag = take<quint16>(stream);
        const uint16_t type = take<quint16>(stream);
        const qint64 count = take<quint32>(stream);
        const qint64 length = count * sizeOfType(type);
        // Up to 4 bytes sit in the entry itself, where the stream already stands: two `kShort` do,
        // for example. One `kRational` takes 8, so the entry holds an offset to it instead.
        if (length > kInlineSize && !seek(take<quint32>(stream), length))
            return {};
        // Comes after the range check, so that a damaged count can't demand more memory than the
        // file's size warrants. A tag that occurs twice keeps its last values.
        tags[tag].resize(length ? size_t(count) : 0);
        for (float& value : tags[tag])
            value = takeValue(stream, type);
    }
    return tags;
}

float firstOf(const std::vector<float>& values, float fallback)
{
    return values.empty() ? fallback : values.front();
}

std::optional<KXRawMatrixD> toMatrix(const std::vector<float>& values)
{
    KXRawMatrixD matrix;
    if (values.size() != matrix.size())
        return std::nullopt;
    std::copy(values.begin(), values.end(), matrix.begin());
    return matrix;
}

int illuminantOf(Tags& tags, Tag tag)
{
    // An absent tag gives 0, which `KXRawColorModel` treats as D65.
    return int(limit(firstOf(tags[tag], 0), 0, 255));
}

std::optional<KXRawColorModel> readColorModel(Tags& tags)
{
    std::vector<KXRawColorCalibration> calibrations;
    for (const auto& [illuminant, matrix, forward] : {std::tuple {kIlluminant1, kColorMatrix1, kForwardMatrix1},
                                                      std::tuple {kIlluminant2, kColorMatrix2, kForwardMatrix2}}) {
        // A calibration exists only with its colour matrix. The forward matrix may be missing, and
        // `KXRawColorModel::make` then derives one.
        if (const std::optional<KXRawMatrixD> xyzToCamera = toMatrix(tags[matrix]))
            calibrations.push_back({illuminantOf(tags, illuminant), *xyzToCamera, toMatrix(tags[forward])});
    }
    return KXRawColorModel::make(std::move(calibrations));
}

/// A table over hue, saturation and value, of a hue shift in degrees and factors for saturation and value.
class HueSatMap {
public:
    HueSatMap(const std::vector<float>& dimensions, std::vector<float> entries, bool encodedValue)
        : mEncodedValue(encodedValue)
    {
        // A missing dimension counts as 1, so a table without value levels still works.
        const auto dimension
            = [&](size_t axis) { return axis < dimensions.size() ? int(limit(dimensions[axis], 1, 1024)) : 1; };
        mHues = dimension(0);
        mSaturations = dimension(1);
        mValues = dimension(2);
        // Entries are kept only when their count fits the dimensions exactly: 90 x 30 x 1 needs
        // 8100 numbers. Otherwise the map stays empty and `apply` returns colours unchanged, so
        // `sample` may rely on its indices.
        if (entries.size() == size_t(3) * mHues * mSaturations * mValues)
            mEntries = std::move(entries);
    }

    bool isEmpty() const { return mEntries.empty(); }

    Color apply(Color color) const
    {
        if (isEmpty())
            return color;
        KXRawHSV hsv = KXRawHSV::fromRGB(color);
        // With a single value level there is nothing to look up along value, and the factor then
        // applies to the linear value whatever the encoding.
        const bool encoded = mEncodedValue && mValues > 1;
        const float value = encoded ? encodeSRGB(hsv.value) : hsv.value;
        // Hue is scaled by the full count because it wraps round: of 90 hues, the last lies at 356
        // degrees and blends into the first. Saturation and value end on their last level, hence
        // the minus 1.
        const Color change = sample(unit(hsv.hue / 360) * float(mHues), unit(hsv.saturation) * float(mSaturations - 1),
                                    unit(value) * float(mValues - 1));
        // The sum may leave 0 to 360, which `toRGB` accepts.
        hsv.hue += change.r;
        hsv.saturation = unit(hsv.saturation * change.g);
        hsv.value = encoded ? decodeSRGB(unit(value * change.b)) : unit(value * change.b);
        return hsv.toRGB();
    }

private:
    Color sample(float hue, float saturation, float value) const
    {
        // Saturation varies fastest, then hue, then value. The neighbour past the last hue is the
        // first one; past the last saturation or value it is the last again, so the upper edge
        // needs no special case.
        const auto entry = [&](int h, int s, int v) {
            const int row = std::min(v, mValues - 1) * mHues + h % mHues;
            return load(mEntries.data(), row * mSaturations + std::min(s, mSaturations - 1));
        };
        const int h = int(hue);
        const int s = int(saturation);
        const int v = int(value);
        const auto line = [&](int atHue, int atValue) {
            return mix(entry(atHue, s, atValue), entry(atHue, s + 1, atValue), saturation - float(s));
        };
        const auto plane = [&](int atValue) { return mix(line(h, atValue), line(h + 1, atValue), hue - float(h)); };
        return mix(plane(v), plane(v + 1), value - float(v));
    }

    int mHues;
    int mSaturations;
    int mValues;
    bool mEncodedValue;
    std::vector<float> mEntries;
};

std::vector<float> blendHueSatMaps(Tags& tags, double warmWeight)
{
    std::vector<float> first = tags[kHueSatMapData1];
    const std::vector<float>& second = tags[kHueSatMapData2];
    const bool firstIsWarm = KXRawColorModel::kelvinOfIlluminant(illuminantOf(tags, kIlluminant1))
                          <= KXRawColorModel::kelvinOfIlluminant(illuminantOf(tags, kIlluminant2));
    // Maps of different sizes can't be mixed entry by entry, so the first is then used alone.
    if (second.size() == first.size()) {
        for (size_t index = 0; index < first.size(); ++index)
            first[index] = mix(first[index], second[index], float(firstIsWarm ? 1 - warmWeight : warmWeight));
    }
    return first;
}

/// Samples the smooth curve through pairs of (input, output). Empty unless the inputs rise.
std::vector<float> sampleToneCurve(const std::vector<float>& points)
{
    const size_t count = points.size() / 2;
    const auto x = [&](size_t index) { return points[2 * index]; };
    const auto y = [&](size_t index) { return points[2 * index + 1]; };
    if (count < 2)
        return {};
    for (size_t index = 1; index < count; ++index) {
        // Written as a negation so that NaN is rejected too; equal inputs would make `chord`
        // divide by zero.
        if (!(x(index) > x(index - 1)))
            return {};
    }

    // The harmonic mean of the neighbouring chords keeps a cubic from overshooting.
    const auto chord = [&](size_t index) { return (y(index + 1) - y(index)) / (x(index + 1) - x(index)); };
    // Where the chords change direction the slope is 0, which keeps a peak at its point. Chords of
    // 1 and 3 give 2 * 3 / 4 = 1.5. At either end both chords are the same one, so the slope
    // equals it.
    const auto slope = [&](size_t index) {
        const float before = chord(index > 0 ? index - 1 : 0);
        const float after = chord(std::min(index, count - 2));
        return before * after > 0 ? 2 * before * after / (before + after) : 0;
    };

    std::vector<float> curve(KXRawCameraProfile::kToneCurveLength);
    size_t segment = 0;
    for (size_t level = 0; level < curve.size(); ++level) {
        const float input = float(level) / float(curve.size() - 1);
        // Inputs rise with the level, so the search goes on from the last segment. It stops at
        // `count - 2`, which keeps `segment + 1` a valid point.
        while (segment + 2 < count && input > x(segment + 1))
            ++segment;
        const float width = x(segment + 1) - x(segment);
        // Inputs outside the given points are held at the nearest end's output.
        const float t = unit((input - x(segment)) / width);
        // This is a cubic Hermite segment, written as the straight line plus a correction that
        // vanishes at both ends. When both slopes equal the chord, `bend` is 0 and the line
        // remains.
        const float bend = (1 - t) * (slope(segment) - chord(segment)) - t * (slope(segment + 1) - chord(segment));
        curve[level] = unit(mix(y(segment), y(segment + 1), t) + width * t * (1 - t) * bend);
    }
    return curve;
}

} // namespace

std::shared_ptr<const KXRawCameraProfile> KXRawCameraProfile::load(const QByteArray& bytes, KXRawVec3 asShotNeutral)
{
    Tags tags = readTags(bytes);
    const std::optional<KXRawColorModel> model = readColorModel(tags);
    if (!model)
        return nullptr;

    auto profile = std::make_shared<KXRawCameraProfile>();
    profile->mBytes = bytes;
    profile->mColorModel = *model;
    profile->mExposureOffset
        = limit(firstOf(tags[kBaselineExposureOffset], 0), -kLargestExposureOffset, kLargestExposureOffset);
    // Must precede the call of `applyCurve` below, which looks at this vector.
    profile->mToneCurve = sampleToneCurve(tags[kToneCurve]);

    // With one usable calibration the weight is 1, and the blend returns the warmer light's map
    // unmixed.
    const double warmWeight = model->warmWeight(model->lightFor(asShotNeutral).kelvin);
    const HueSatMap calibration(tags[kHueSatMapDims], blendHueSatMaps(tags, warmWeight),
                                firstOf(tags[kHueSatMapEncoding], 0) == 1);
    const HueSatMap look(tags[kLookTableDims], tags[kLookTableData], firstOf(tags[kLookTableEncoding], 0) == 1);
    const bool hasMaps = !calibration.isEmpty() || !look.isEmpty();
    if (hasMaps || profile->applyCurve()) {
        // The table is indexed by sRGB-encoded values while the maps work on linear ones, hence
        // the decoding and encoding around them. The look follows the calibration and sees its
        // result. Without maps the function returns its input, for which the 2 corners per axis
        // are enough.
        profile->fill(hasMaps ? kTableDimension : 2,
                      [&](Color encoded) { return encodeSRGB(look.apply(calibration.apply(decodeSRGB(encoded)))); });
    }
    return profile;
}
