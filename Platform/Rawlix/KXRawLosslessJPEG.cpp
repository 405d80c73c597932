#include "Platform/Rawlix/KXRawLosslessJPEG.h"

#include <array>
#include <climits>
#include <vector>

namespace {

constexpr int kTables = 20;
constexpr int kMostComponents = 4;

/// A Huffman table as LibRaw lays it out: its longest code's length first, then for each value of that many bits the
/// length of the code that it starts with, in the high byte, and the code's symbol.
using Table = std::vector<uint16_t>;

/// LibRaw's reading of a JPEG stream's bits: bytes until a marker, 0xff 0x00 standing for 0xff, and zeros once they
/// end. `failed` once more bits were taken than the stream holds.
class BitReader {
public:
    BitReader(std::span<const uint8_t> file, uint64_t at)
        : mFile(file)
        , mAt(at)
    {
    }

    unsigned bits(int count) { return take(count, nullptr); }
    unsigned symbol(const Table& table) { return take(int(table[0]), &table); }
    bool failed() const { return mFailed; }

private:
    unsigned take(int count, const Table* table)
    {
        if (count == 0 || mHeld < 0)
            return 0;
        while (!mAtMarker && mHeld < count && mAt < mFile.size()) {
            const uint8_t byte = mFile[mAt++];
            if (byte == 0xff) {
                // A 0xff at the very end reads as a marker, as LibRaw's end of file does.
                const bool stuffed = mAt < mFile.size() && mFile[mAt] == 0;
                ++mAt;
                if (!stuffed) {
                    mAtMarker = true;
                    break;
                }
            }
            mBuffer = (mBuffer << 8) + byte;
            mHeld += 8;
        }
        unsigned value = mHeld == 0 ? 0 : mBuffer << (32 - mHeld) >> (32 - count);
        if (table) {
            const uint16_t entry = (*table)[1 + value];
            if (entry == 0) {
                mFailed = true;
                return 0;
            }
            mHeld -= entry >> 8;
            value = entry & 0xff;
        } else {
            mHeld -= count;
        }
        if (mHeld < 0)
            mFailed = true;
        return value;
    }

    std::span<const uint8_t> mFile;
    uint64_t mAt;
    uint32_t mBuffer = 0;
    int mHeld = 0;
    bool mAtMarker = false;
    bool mFailed = false;
};

struct Frame {
    int bits = 0;
    int height = 0;
    int width = 0;
    int components = 0;
    int predictor = 0;
    std::array<const Table*, kTables> tables {};
    std::array<Table, kTables> defined;
    uint64_t scan = 0; ///< Where the entropy-coded data starts.
};

/// A table from a DHT segment's counts and symbols at `at`, which it steps past; empty where they run past `end`.
Table makeTable(std::span<const uint8_t> file, uint64_t& at, uint64_t end)
{
    if (at + 16 > end)
        return {};
    const uint8_t* counts = &file[at] - 1; // counts[1] to counts[16].
    at += 16;
    int longest = 16;
    while (longest > 0 && !counts[longest])
        --longest;
    Table table(1 + (size_t(1) << longest));
    table[0] = uint16_t(longest);
    size_t next = 1;
    for (int length = 1; length <= longest; ++length) {
        for (int index = 0; index < counts[length]; ++index, ++at) {
            if (at >= end)
                return {};
            for (int repeat = 0; repeat < 1 << (longest - length); ++repeat) {
                if (next <= size_t(1) << longest)
                    table[next++] = uint16_t(length << 8 | file[at]);
            }
        }
    }
    return table;
}

/// The frame up to the start of its scan; false for a stream that this reader doesn't take.
bool readFrame(std::span<const uint8_t> file, uint64_t at, bool dng, Frame& frame)
{
    constexpr int kMostSegments = 1024;
    if (at + 2 > file.size() || file[at + 1] != 0xd8)
        return false;
    at += 2;
    bool lossless = false;
    for (int segment = 0;; ++segment) {
        if (segment > kMostSegments || at + 4 > file.size())
            return false;
        const unsigned tag = unsigned(file[at]) << 8 | file[at + 1];
        const unsigned length = unsigned(file[at + 2]) << 8 | file[at + 3];
        if (tag <= 0xff00 || length < 2 || at + 2 + length > file.size())
            return false;
        const uint64_t data = at + 4;
        const uint64_t end = at + 2 + length;
        at = end;
        switch (tag) {
        case 0xffc3: {
            if (end - data < 8)
                return false;
            const uint8_t sampling = file[data + 7];
            // LibRaw reads the first component's sampling as a subsampled layout, which is not read here.
            if ((((sampling >> 4) * (sampling & 15) - 1) & 3) != 0)
                return false;
            frame.bits = file[data];
            frame.height = int(file[data + 1]) << 8 | file[data + 2];
            frame.width = int(file[data + 3]) << 8 | file[data + 4];
            frame.components = file[data + 5];
            lossless = true;
            // LibRaw steps over a byte after the frame of one component outside DNGs.
            if (length - 2 == 9 && !dng)
                ++at;
            break;
        }
        case 0xffc0:
        case 0xffc1:
        case 0xffdd: // A restart interval.
            return false;
        case 0xffc4:
            for (uint64_t next = data; next < end;) {
                const uint8_t id = file[next++];
                if (id & ~19u)
                    break;
                frame.defined[id] = makeTable(file, next, end);
                if (frame.defined[id].empty())
                    return false;
            }
            break;
        case 0xffda: {
            if (end - data < 1)
                return false;
            const uint64_t components = file[data];
            if (end - data < 4 + 2 * components)
                return false;
            frame.predictor = file[data + 1 + 2 * components];
            frame.bits -= file[data + 3 + 2 * components] & 15;
            frame.scan = end;
            if (!lossless || frame.bits > 16 || frame.bits <= 0 || frame.components > kMostComponents
                || frame.height <= 0 || frame.width <= 0 || frame.components <= 0 || frame.defined[0].empty())
                return false;
            // Each component reads the table of its own number, or the nearest one below it.
            const Table* table = &frame.defined[0];
            for (int id = 0; id < kTables; ++id) {
                if (!frame.defined[size_t(id)].empty())
                    table = &frame.defined[size_t(id)];
                frame.tables[size_t(id)] = table;
            }
            return true;
        }
        default: break;
        }
    }
}

} // namespace

bool KXRawDecodeLosslessJPEG(std::span<const uint8_t> file, uint64_t offset, unsigned dngVersion,
                             const std::function<bool(const uint16_t* values, int count, int components)>& takeRow)
{
    Frame frame;
    if (!readFrame(file, offset, dngVersion != 0, frame))
        return false;
    const int components = frame.components;
    const int rowValues = frame.width * components;
    BitReader reader(file, frame.scan);
    std::vector<uint16_t> rows(size_t(rowValues) * 2);
    std::array<int, kMostComponents> firstColumn {};
    firstColumn.fill(1 << (frame.bits - 1));
    for (int line = 0; line < frame.height; ++line) {
        uint16_t* current = rows.data() + size_t(rowValues) * size_t(line & 1);
        const uint16_t* above = rows.data() + size_t(rowValues) * size_t((line + 1) & 1);
        for (int x = 0; x < frame.width; ++x) {
            for (int c = 0; c < components; ++c) {
                const int at = x * components + c;
                const int length = int(reader.symbol(*frame.tables[size_t(c)]));
                int difference = 0;
                if (length == 16 && (!dngVersion || dngVersion >= 0x1010000)) {
                    difference = -32768;
                } else if (length > 16) {
                    return false;
                } else if (length > 0) {
                    difference = int(reader.bits(length));
                    if ((difference & (1 << (length - 1))) == 0)
                        difference -= (1 << length) - 1;
                }
                int prediction;
                if (x)
                    prediction = current[at - components];
                else
                    prediction = (firstColumn[size_t(c)] += difference) - difference;
                if (line && x) {
                    const int up = above[at], upLeft = above[at - components];
                    switch (frame.predictor) {
                    case 1: break;
                    case 2: prediction = up; break;
                    case 3: prediction = upLeft; break;
                    case 4: prediction = prediction + up - upLeft; break;
                    case 5: prediction = prediction + ((up - upLeft) >> 1); break;
                    case 6: prediction = up + ((prediction - upLeft) >> 1); break;
                    case 7: prediction = (prediction + up) >> 1; break;
                    default: prediction = 0;
                    }
                }
                current[at] = uint16_t(prediction + difference);
                if (current[at] >> frame.bits || reader.failed())
                    return false;
            }
        }
        if (!takeRow(current, rowValues, components))
            return false;
    }
    return true;
}

bool KXRawLosslessJPEGTile::decode(std::span<const uint8_t> file, uint64_t offset) const
{
    if (!sensor || !curve || tileWidth <= 0)
        return false;
    int row = 0;
    int column = 0;
    return KXRawDecodeLosslessJPEG(file, offset, dngVersion, [&](const uint16_t* values, int count, int components) {
        // LibRaw lays a stream whose row spans the whole sensor in another way, which is not read here.
        if (components > 1 && components * count == sensorWidth)
            return false;
        for (int index = 0; index < count; ++index) {
            const int y = top + row, x = left + column;
            if (y < sensorHeight && x < sensorWidth)
                sensor[size_t(y) * pitch + size_t(x)] = curve[values[index]];
            if (++column >= tileWidth || column >= sensorWidth) {
                column = 0;
                ++row;
            }
        }
        return true;
    });
}
