/*
 * Builds a DNG in memory from a computed scene, so that tests can develop a raw file whose colours
 * they know in advance. `bytes` fills a `Directory` with tags, has `expose` turn the scene into
 * sensor samples, and lets the directory lay out the file, after `losslessJPEG` has coded the
 * tiles of a tiled mosaic. Scene colours and the as-shot neutral pass through `cameraColor`, which
 * uses the matrix that the file declares, so the two agree. Offsets depend on the size of the
 * directory, so the other tags must be in place before the pixels are added. The functions at the
 * end write such a scene, develop a file into a preview, and give a picture without features.
 */
#include "Tests/Support/SyntheticDNG.h"

#include "Common/Utilities/KXQtImageUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawlix.h"

#include <QFile>
#include <QImage>
#include <QTransform>
#include <QtEndian>

#include <map>
#include <random>

namespace {

// Row by row, as `multiply` reads it and as the file stores it in tag 50721. `cameraColor` uses
// the same numbers; if the two differed, a developer would undo another camera than the one that
// took the picture.
constexpr double kXYZToCamera[] {0.6722, -0.0635, -0.0963, -0.4287, 1.2460, 0.2028, -0.0908, 0.2162, 0.5668};
constexpr double kSRGBToXYZ[] {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                               0.0721750, 0.0193339, 0.1191920, 0.9503041};
// Scales the chart down so that its patches stay clear of clipping: the white one, 243, is about
// 0.896 in linear light and is exposed at 0.448.
constexpr float kChartExposure = 0.5f;
constexpr uint8_t kChartSRGB[][3] {
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 243}, {200, 200, 200}, {160, 160, 160}, {122, 122, 122}, {85, 85, 85},    {52, 52, 52},
};

_KXVec3F multiply(const double (&matrix)[9], _KXVec3F color)
{
    _KXVec3F product;
    for (int row = 0; row < 3; ++row)
        product[row] = float(matrix[3 * row] * color.x + matrix[3 * row + 1] * color.y + matrix[3 * row + 2] * color.z);
    return product;
}

template <class Number>
QByteArray littleEndian(Number value)
{
    const Number stored = qToLittleEndian(value);
    return {reinterpret_cast<const char*>(&stored), sizeof stored};
}

/// The one directory of a TIFF file.
class Directory {
public:
    // Here and in the methods below, the first number is the TIFF type: 1 for bytes, 2 for text, 3
    // for shorts, 4 for longs, 5 and 10 for unsigned and signed rationals. Adding a tag again
    // replaces its entry.
    void addBytes(uint16_t tag, const QByteArray& bytes) { mEntries[tag] = {1, int(bytes.size()), bytes}; }
    // The count includes the closing NUL, as TIFF asks of text.
    void addText(uint16_t tag, const QByteArray& text) { mEntries[tag] = {2, int(text.size()) + 1, text + '\0'}; }
    void addLong(uint16_t tag, uint32_t value) { mEntries[tag] = {4, 1, littleEndian(value)}; }

    void addShorts(uint16_t tag, const std::vector<int>& values)
    {
        Entry& entry = mEntries[tag] = {3, int(values.size()), {}};
        for (const int value : values)
            entry.data += littleEndian(uint16_t(value));
    }

    // Stores each value as a numerator and a denominator of 32 bits, rounded to millionths: 0.6722
    // becomes 672200 / 1000000. The numerator must fit into an int32_t, so values have to stay
    // below about 2147 in size.
    void addRationals(uint16_t tag, bool isSigned, const std::vector<double>& values)
    {
        constexpr int32_t kDenominator = 1000000;
        Entry& entry = mEntries[tag] = {uint16_t(isSigned ? 10 : 5), int(values.size()), {}};
        for (const double value : values)
            entry.data += littleEndian(int32_t(std::lround(value * kDenominator))) + littleEndian(kDenominator);
    }

    /// The header, the directory, the values that don't fit into it, the EXIF directory with the ISO speed, where
    /// readers look for it, and the one strip of pixels.
    QByteArray fileWith(const QByteArray& strip, int iso)
    {
        constexpr uint16_t kStripOffsets = 273;
        constexpr uint16_t kStripByteCounts = 279;
        const QByteArray exif = exifWithISO(iso);
        addLong(kStripByteCounts, uint32_t(strip.size()));
        // Both offsets go in as 0 first, because each new tag makes the directory 12 bytes longer.
        // Once they are present, `head` has its final size, and replacing their values doesn't
        // change it. The EXIF directory then starts where the head ends, and the strip follows it.
        addLong(kStripOffsets, 0);
        addLong(kExifDirectory, 0);
        addLong(kExifDirectory, uint32_t(head().size()));
        addLong(kStripOffsets, uint32_t(head().size() + exif.size()));
        return head() + exif + strip;
    }

    /// As `fileWith`, with the pixels in tiles, which follow the EXIF directory in order.
    QByteArray fileWithTiles(const std::vector<QByteArray>& tiles, int iso)
    {
        constexpr uint16_t kTileOffsets = 324;
        constexpr uint16_t kTileByteCounts = 325;
        const QByteArray exif = exifWithISO(iso);
        // Unlike `addLong`, takes a whole list. Two or more values exceed the four bytes of an
        // entry and lie behind the directory, so the size of the head depends on how many there
        // are.
        const auto longs = [&](uint16_t tag, const std::vector<uint32_t>& values) {
            Entry& entry = mEntries[tag] = {4, int(values.size()), {}};
            for (const uint32_t value : values)
                entry.data += littleEndian(value);
        };
        std::vector<uint32_t> counts, offsets(tiles.size());
        for (const QByteArray& tile : tiles)
            counts.push_back(uint32_t(tile.size()));
        longs(kTileByteCounts, counts);
        // Zeros hold the place of the offsets, one for each tile, so that the sizes measured below
        // already include the list.
        longs(kTileOffsets, offsets);
        addLong(kExifDirectory, 0);
        addLong(kExifDirectory, uint32_t(head().size()));
        uint32_t at = uint32_t(head().size() + exif.size());
        // The step runs after the body, so a tile gets its offset before its size is added: tiles
        // of 100 and 60 bytes that start at 500 get 500 and 600.
        for (size_t index = 0; index < tiles.size(); at += uint32_t(tiles[index++].size()))
            offsets[index] = at;
        longs(kTileOffsets, offsets);
        QByteArray file = head() + exif;
        for (const QByteArray& tile : tiles)
            file += tile;
        return file;
    }

private:
    static constexpr uint16_t kExifDirectory = 34665;

    /// The EXIF directory, of the one ISO speed.
    static QByteArray exifWithISO(int iso)
    {
        constexpr uint16_t kISOSpeed = 34855;
        // A complete directory of 18 bytes: the number of entries, one entry and a zero for no
        // further directory. The speed is a short, which fills the first half of the four-byte
        // value field; the other half is padding. Speeds above 65535 don't fit.
        return littleEndian(uint16_t(1)) + littleEndian(kISOSpeed) + littleEndian(uint16_t(3))
             + littleEndian(uint32_t(1)) + littleEndian(uint16_t(iso)) + littleEndian(uint16_t(0))
             + littleEndian(uint32_t(0));
    }

    struct Entry {
        uint16_t type;
        int count;
        QByteArray data;
    };

    // Gives all that precedes the EXIF directory. It is built anew from the entries at each call,
    // so it can be asked for its size while offsets are still zeros.
    QByteArray head() const
    {
        // Little-endian byte order, the TIFF number 42, and the offset of the directory, which
        // follows these eight bytes at once.
        QByteArray file = QByteArray("II*\0\x08\0\0\0", 8) + littleEndian(uint16_t(mEntries.size()));
        // Where the values begin that don't fit into their entries: after the header, the entry
        // count, 12 bytes an entry and the closing offset. With two entries that is 10 + 24 + 4 =
        // 38.
        const size_t valuesStart = file.size() + 12 * mEntries.size() + 4;
        QByteArray values;
        for (const auto& [tag, entry] : mEntries) {
            file += littleEndian(tag) + littleEndian(entry.type) + littleEndian(uint32_t(entry.count));
            // TIFF keeps a value of up to four bytes in the entry itself, at its left end; for a
            // longer one the entry holds an offset from the start of the file.
            if (entry.data.size() <= 4) {
                file += entry.data.leftJustified(4, '\0');
            } else {
                file += littleEndian(uint32_t(valuesStart + values.size()));
                // Padded to an even length, since TIFF wants values to start on even offsets:
                // seven bytes take up eight. The entry's count still tells the true length.
                values += entry.data.leftJustified((entry.data.size() + 1) / 2 * 2, '\0');
            }
        }
        return file + littleEndian(uint32_t(0)) + values;
    }

    // Sorted by tag, which gives the ascending order that TIFF demands of a directory, in whatever
    // order the tags are added.
    std::map<uint16_t, Entry> mEntries;
};

// Gives 0, 1 or 2, which serves both as the index into a colour and as the code of the colour in
// the file's pattern tag. Another letter gives -1, which is no valid index, so patterns may hold
// only these three.
int channelOf(char letter)
{
    return int(QByteArrayView("RGB").indexOf(letter));
}

// Four letters are a square of 2 by 2; a pattern of another length is taken for 6 by 6, so it must
// have 36 letters.
int periodOf(const QByteArray& pattern)
{
    return pattern.size() == 4 ? 2 : 6;
}

// Gives the samples row by row as little-endian 16-bit numbers: one a site for a mosaic, three a
// site for a linear file.
QByteArray expose(const SyntheticDNG& dng)
{
    // Left at its default seed, so that each call draws the same sequence.
    std::minstd_rand random;
    // A uniform distribution from -a to a has the variance a * a / 3, which is 1 for the square
    // root of 3. The factor `noise` is thus the standard deviation itself.
    std::uniform_real_distribution<float> unitVariance(-std::sqrt(3.0f), std::sqrt(3.0f));
    const int period = periodOf(dng.pattern);
    std::vector<quint16_le> samples;
    const auto record = [&](float light) {
        // Shot noise grows with the square root of the light: at a quarter of full light it is
        // half as strong as at the white level.
        const float noisy = light + (dng.noise > 0 ? dng.noise * std::sqrt(std::abs(light)) * unitVariance(random) : 0);
        // Maps light 0 to the black level and 1 to the white level: with 512 and 16000, a light of
        // 0.5 gives 8256. Noise may reach below black, but brighter light clips at the white
        // level. The added half rounds to the nearest number.
        const float level = float(dng.blackLevel) + noisy * float(dng.whiteLevel - dng.blackLevel);
        samples.emplace_back(quint16(std::clamp(level, 0.0f, float(dng.whiteLevel)) + 0.5f));
    };

    std::vector<_KXVec3F> patches;
    for (int index = 0; index < int(std::size(kChartSRGB)); ++index)
        patches.push_back(SyntheticDNG::patchColor(index));
    for (int y = 0; y < dng.height; ++y) {
        for (int x = 0; x < dng.width; ++x) {
            // The order of the integer divisions matters: the row is rounded down before it is
            // multiplied by the columns. At 192 by 128, the site 100, 70 lies in row 2 and column
            // 3, so it shows patch 15.
            const int patch = y * dng.kChartRows / dng.height * dng.kChartColumns + x * dng.kChartColumns / dng.width;
            const _KXVec3F color = SyntheticDNG::cameraColor(dng.scene ? dng.scene(x, y) : patches[patch]);
            if (!dng.pattern.isEmpty()) {
                // The pattern repeats from the top left corner: with RGGB, the site 2, 3 takes
                // letter 1 * 2 + 0, a G.
                record(color[channelOf(dng.pattern[y % period * period + x % period])]);
                continue;
            }
            for (int channel = 0; channel < 3; ++channel)
                record(color[channel]);
        }
    }
    return {reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(quint16_le))};
}

/// A lossless JPEG of `height` rows of `width` samples, each row read as pairs of two components, predicted from the
/// sample before (the first of a row from the first above it), coded with one table of codes of five bits.
QByteArray losslessJPEG(const std::vector<uint16_t>& samples, int width, int height)
{
    // Five bits are enough for the 17 possible lengths, 0 to 16. As all codes are equally long and
    // JPEG hands them out in order from zero, the code of a length is the number itself. `width`
    // must be even, since the header counts pairs.
    constexpr int kCodeBits = 5;
    const auto big = [](int value) { return QByteArray(1, char(value >> 8)) + char(value & 0xff); };
    QByteArray stream("\xff\xd8", 2);
    QByteArray table(1, '\0');
    QByteArray counts(16, '\0');
    // The list counts the codes of each length from 1 to 16 bits, so this says that there are 17
    // codes of five bits.
    counts[kCodeBits - 1] = 17;
    table += counts;
    for (int symbol = 0; symbol <= 16; ++symbol)
        table += char(symbol);
    // A segment's length includes its own two bytes: the table has 1 + 16 + 17 = 34, so 36 is
    // written.
    stream += QByteArray("\xff\xc4", 2) + big(2 + int(table.size())) + table;
    stream += QByteArray("\xff\xc3", 2) + big(14) + QByteArray(1, char(16)) + big(height) + big(width / 2) + char(2)
            + QByteArray("\x01\x11\x00\x02\x11\x00", 6);
    // The scan takes both components with table 0 and names predictor 1, the sample to the left,
    // which the loop below must match.
    stream += QByteArray("\xff\xda", 2) + big(10) + QByteArray("\x02\x01\x00\x02\x00\x01\x00\x00", 8);

    uint32_t bits = 0;
    int held = 0;
    // Writes the lowest `count` bits of the value, the highest of them first. A zero follows each
    // full byte of 0xff, or a decoder would take it for the start of a marker.
    const auto put = [&](uint32_t value, int count) {
        for (int bit = count - 1; bit >= 0; --bit) {
            bits = bits << 1 | ((value >> bit) & 1);
            if (++held == 8) {
                stream += char(bits);
                if (uint8_t(bits) == 0xff)
                    stream += '\0';
                bits = 0;
                held = 0;
            }
        }
    };
    // Half of the 16-bit range, which JPEG prescribes as the prediction for the very first sample
    // of each component.
    int firstAbove[2] {1 << 15, 1 << 15};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int value = samples[size_t(y) * size_t(width) + size_t(x)];
            const int before = x < 2 ? firstAbove[x] : samples[size_t(y) * size_t(width) + size_t(x) - 2];
            if (x < 2)
                firstAbove[x] = value;
            // Differences wrap at 16 bits, as in the decoder: from 0 to 65535 is -1, which costs
            // one bit more than its code rather than sixteen.
            const int difference = int16_t(uint16_t(value - before));
            int length = 0;
            // Counts the bits of the difference's size: 0 for 0, 3 for 5 or -5, and 16 just for
            // -32768.
            while (length < 16 && (std::abs(difference) >> length) != 0)
                ++length;
            put(uint32_t(length), kCodeBits);
            // A negative difference is stored as itself plus 2^length - 1: with three bits, 5 is
            // 101 and -5 is 2, or 010. Length 0 and length 16 each stand for a single difference,
            // so no bits follow them.
            if (length > 0 && length < 16)
                put(uint32_t(difference > 0 ? difference : difference + (1 << length) - 1), length);
        }
    }
    // Fills up the last byte with ones, as JPEG asks; through `put`, so that a resulting 0xff gets
    // its zero too.
    if (held > 0)
        put((1u << (8 - held)) - 1, 8 - held);
    return stream + QByteArray("\xff\xd9", 2);
}

} // namespace

// Undoes the sRGB curve and applies the exposure, which gives linear light as a `Scene` would. The
// index must be from 0 to 23.
_KXVec3F SyntheticDNG::patchColor(int index)
{
    _KXVec3F color;
    for (int channel = 0; channel < 3; ++channel) {
        const float encoded = kChartSRGB[index][channel] / 255.0f;
        color[channel]
            = kChartExposure * (encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f));
    }
    return color;
}

// At 192 by 128 a patch is 32 by 32 and is inset by 10. The inset also covers for sizes that don't
// divide evenly, where these rounded patches drift a few sites from those that `expose` draws.
_KXRect SyntheticDNG::patchRect(int index) const
{
    const _KXSize patch {width / kChartColumns, height / kChartRows};
    return KXRectInset(
        {index % kChartColumns * patch.width, index / kChartColumns * patch.height, patch.width, patch.height},
        patch.width / 3, patch.height / 3);
}

// Scaled so that the green of sRGB white is exactly at clipping: white gives about 0.44, 1 and
// 0.71. The scale is worked out once, at the first call.
_KXVec3F SyntheticDNG::cameraColor(_KXVec3F scene)
{
    static const float whiteGreen = multiply(kXYZToCamera, multiply(kSRGBToXYZ, {1, 1, 1})).y;
    return multiply(kXYZToCamera, multiply(kSRGBToXYZ, scene)) * (1 / whiteGreen);
}

QByteArray SyntheticDNG::bytes() const
{
    const bool isLinear = pattern.isEmpty();
    // The same conversion that the scene's sites go through, so something lit like `asShotLight`
    // comes out neutral once a developer divides by this.
    const _KXVec3F neutral = cameraColor(asShotLight);
    const _KXVec3F white = multiply(kSRGBToXYZ, asShotLight);
    Directory tags;
    tags.addLong(254, 0); // The main image.
    tags.addLong(256, uint32_t(width));
    tags.addLong(257, uint32_t(height));
    tags.addShorts(258, std::vector(isLinear ? 3 : 1, 16)); // Bits of each sample.
    // Only a mosaic is tiled; a linear file ignores `losslessTile` and is written as one strip.
    const bool tiled = losslessTile > 0 && !isLinear;
    tags.addShorts(259, {tiled ? 7 : 1});            // Lossless JPEG, or uncompressed.
    tags.addShorts(262, {isLinear ? 34892 : 32803}); // Linear raw, or a colour filter array.
    tags.addText(271, "Acme");
    tags.addText(272, "Chart One");
    tags.addShorts(274, {orientation});
    tags.addShorts(277, {isLinear ? 3 : 1}); // Samples of a pixel.
    if (tiled) {
        tags.addLong(322, uint32_t(losslessTile));
        tags.addLong(323, uint32_t(losslessTile));
    } else {
        tags.addLong(278, uint32_t(height)); // Rows of the strip.
    }
    tags.addShorts(284, {1}); // Interleaved.
    if (!isLinear) {
        QByteArray channels = pattern;
        // Turns the letters into the codes of the colours in place: RGGB becomes 0, 1, 1, 2.
        std::transform(channels.begin(), channels.end(), channels.begin(), channelOf);
        tags.addShorts(33421, {periodOf(pattern), periodOf(pattern)});
        tags.addBytes(33422, channels);
    }
    tags.addBytes(50706, QByteArray("\1\4\0\0", 4)); // The DNG version.
    tags.addText(50708, "Acme Chart One");
    tags.addShorts(50714, std::vector(isLinear ? 3 : 1, blackLevel));
    tags.addShorts(50717, std::vector(isLinear ? 3 : 1, whiteLevel));
    tags.addRationals(50721, true, {std::begin(kXYZToCamera), std::end(kXYZToCamera)});
    if (asShot == AsShot::kNeutral)
        tags.addRationals(50728, false, {neutral.x, neutral.y, neutral.z});
    // The chromaticity is X and Y over the sum of all three; for the default light it is about
    // 0.3127, 0.3290.
    if (asShot == AsShot::kWhiteXY)
        tags.addRationals(50729, false,
                          {white.x / (white.x + white.y + white.z), white.y / (white.x + white.y + white.z)});
    if (baselineExposure != 0)
        tags.addRationals(50730, true, {baselineExposure});
    if (defaultCrop.width > 0 && defaultCrop.height > 0) {
        const std::vector<int> origin {defaultCrop.x, defaultCrop.y};
        const std::vector<int> size {defaultCrop.width, defaultCrop.height};
        if (cropAsRationals) {
            tags.addRationals(50719, false, {origin.begin(), origin.end()});
            tags.addRationals(50720, false, {size.begin(), size.end()});
        } else {
            tags.addShorts(50719, origin);
            tags.addShorts(50720, size);
        }
    }
    tags.addShorts(50778, {21}); // The matrix is for D65.
    if (!tiled)
        return tags.fileWith(expose(*this), iso);
    // The tiles past the picture's right and bottom edges repeat its last column and row.
    const QByteArray exposed = expose(*this);
    // Points into `exposed`, which must therefore outlive the loops. The type turns the stored
    // bytes into the machine's own order on reading.
    const auto* sites = reinterpret_cast<const quint16_le*>(exposed.constData());
    std::vector<QByteArray> tiles;
    // Left to right, then down, the order in which TIFF numbers tiles. At 192 by 128, tiles of 80
    // make three columns and two rows, and the last column covers sites 160 to 239.
    for (int top = 0; top < height; top += losslessTile) {
        for (int left = 0; left < width; left += losslessTile) {
            std::vector<uint16_t> samples;
            for (int y = top; y < top + losslessTile; ++y) {
                for (int x = left; x < left + losslessTile; ++x)
                    samples.push_back(
                        sites[size_t(std::min(y, height - 1)) * size_t(width) + size_t(std::min(x, width - 1))]);
            }
            tiles.push_back(losslessJPEG(samples, losslessTile, losslessTile));
        }
    }
    return tags.fileWithTiles(tiles, iso);
}

// An existing file is replaced. A write that stops short counts as a failure too.
bool SyntheticDNG::write(const QString& path) const
{
    const QByteArray contents = bytes();
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

_KXVec3F SyntheticDNG::texturedScene(int x, int y)
{
    // Sites in the same square of 24 by 24 share a cell number, and so a colour. The unsigned
    // products may overflow, which merely mixes the bits further.
    const uint32_t cell = uint32_t((x / 24) * 7919 + (y / 24) * 104729);
    const uint32_t hash = (cell * 2654435761u) >> 8;
    // Runs from 0.04 to 0.64, so the squares neither vanish in black nor clip. Red and blue are
    // each 0.6 to 1 times this.
    const float level = 0.04f + 0.6f * float(hash % 97) / 96.0f;
    _KXVec3F color {level * (0.6f + 0.4f * float(hash % 5) / 4), level, level * (0.6f + 0.4f * float(hash % 7) / 6)};
    // Dark bars, three sites wide in each row and 61 apart, which move two sites to the left with
    // each row down and so cut across the squares at a slant.
    if ((x + 2 * y) % 61 < 3)
        color = {0.02f, 0.02f, 0.02f};
    return color;
}

QImage developedPreview(const QString& path, const KXRawProcessParams& sliders)
{
    KXSharedPtrCpp<IKXRawlixData> data;
    __KXImage* raw = nullptr;
    // The steps must run in this order, and the first that fails ends the chain: setup needs the
    // decoded data, and developing needs the finished setup.
    if (KXRawlixDecodeForGPU(CFURL::fromPath(path).get(), data.out()) != kKXNoError || data->finishSetup() != kKXNoError
        || KXRawlixDevelopWithSliders(data, &sliders, nullptr, &raw) != kKXNoError)
        return {};
    const KXImagePtr pixels = KXAdoptC(raw);
    const QImage picture = KXQtImageUtils::createQImageFromKXImage(pixels);
    // The turn swaps the sides, so the new width comes from the old height: 480 by 320 becomes 160
    // by 240.
    return picture.transformed(QTransform().rotate(90))
        .scaled(picture.height() / 2, picture.width() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QString writeMatchScene(const QString& folder)
{
    // The name is fixed, so a second call with the same folder replaces the first file.
    const QString path = folder + QStringLiteral("/scene.dng");
    SyntheticDNG dng;
    dng.width = 480;
    dng.height = 320;
    dng.scene = SyntheticDNG::texturedScene;
    return dng.write(path) ? path : QString();
}

QImage featurelessPicture()
{
    QImage flat(200, 150, QImage::Format_RGB888);
    flat.fill(QColor(128, 128, 128));
    return flat;
}
