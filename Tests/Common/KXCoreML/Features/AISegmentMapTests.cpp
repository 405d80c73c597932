/*
 * Checks the segment map codec, which stores sixteen-bit labels in run-length, LZW or PNG form,
 * from both sides. Maps go through a writer by way of compress and come back through expand, or
 * are taken apart by readRLE so that the stored fields can be checked themselves. For damaged
 * input, rleRecord and lzwRecord build records by hand whose header need not agree with the coded
 * bytes. The last test also caps the process's memory, to show that a false size is refused before
 * a map of that size is allocated.
 */
#include "Common/KXCoreML/Features/KXSegmentMap.h"
#include "Platform/Core/KXCompression.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXStream.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/TestSupport.h"

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using Writer = int (*)(const unsigned char*, int, int, int, int, const __CFData*&);

// The fields stand in the order in which the record stores them. In a pair, first is the label and
// second the number of pixels it covers, so 1, 1, 1, 2 is held as (1, 3) and (2, 1).
struct Record {
    int32_t tag = 0, width = 0, height = 0;
    uint32_t pairCount = 0, length = 0;
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
};

/// Reads a run-length record field by field, the pairs through the plain LZW decoder.
Record readRLE(const __CFData* data)
{
    Record record;
    const KXStreamPtr stream = KXAdoptC(KXStreamCreateForData(data));
    EXPECT_OK(KXStreamReadInt32(stream, &record.tag));
    EXPECT_OK(KXStreamReadInt32(stream, &record.width));
    EXPECT_OK(KXStreamReadInt32(stream, &record.height));
    EXPECT_OK(KXStreamReadUInt32(stream, &record.pairCount));
    EXPECT_OK(KXStreamReadUInt32(stream, &record.length));
    // The length has been read by now, so the stream holds only the coded bytes, and the four
    // bytes of the length itself have to be added back.
    EXPECT_EQ(record.length, KXStreamGetRemaining(stream) + 4) << "the length counts itself and the coded bytes";
    // A pair is two sixteen-bit values. The count is widened before doubling, so a large one can't
    // wrap in 32 bits.
    std::vector<uint16_t> raw(size_t(record.pairCount) * 2);
    // The length is passed as stored, with its own four bytes still counted in it.
    EXPECT_OK(KXUtilsLZWDecompress(stream, record.length, raw.data(), raw.size() * 2));
    for (size_t i = 0; i < raw.size(); i += 2)
        record.pairs.emplace_back(raw[i], raw[i + 1]);
    return record;
}

// Passes rows without padding, two bytes a pixel, so the map must hold width times height values.
// A refusal is recorded as a test failure, and the caller then gets whatever the writer left in
// data.
CFDataPtr compress(Writer writer, const std::vector<uint16_t>& map, int width, int height)
{
    CFDataPtr data;
    EXPECT_OK(writer(reinterpret_cast<const unsigned char*>(map.data()), width, height, 2 * width, 2, data.outRef()));
    return data;
}

// Builds a run-length record whose header may lie. The pairs are coded faithfully, while pairCount
// is written as given and lengthDelta shifts only the declared length, so a test can break one
// field and leave the rest sound.
CFMutableDataPtr rleRecord(int32_t width, int32_t height, const std::vector<uint16_t>& pairs, uint32_t pairCount,
                           int64_t lengthDelta = 0)
{
    // The pairs are coded into a stream of their own first, because the length comes before the
    // coded bytes in the record.
    const KXStreamPtr packed = KXAdoptC(KXStreamCreateForData(nullptr));
    EXPECT_OK(KXUtilsLZWCompress(pairs.data(), pairs.size() * 2, packed));
    const CFDataRef coded = KXStreamGetData(packed);
    const KXStreamPtr stream = KXAdoptC(KXStreamCreateForData(nullptr));
    EXPECT_OK(KXStreamWriteInt32(stream, kKXSegmentMapFormRLE));
    EXPECT_OK(KXStreamWriteInt32(stream, width));
    EXPECT_OK(KXStreamWriteInt32(stream, height));
    EXPECT_OK(KXStreamWriteUInt32(stream, pairCount));
    // The sum is made in signed 64 bits and then cut to 32, so a delta that takes it below zero is
    // stored as a very large unsigned length.
    EXPECT_OK(KXStreamWriteUInt32(stream, uint32_t(int64_t(CFDataGetLength(coded)) + 4 + lengthDelta)));
    EXPECT_OK(KXStreamWrite(stream, CFDataGetBytePtr(coded), size_t(CFDataGetLength(coded))));
    return __CFData::make(CFDataGetBytePtr(KXStreamGetData(stream)), CFDataGetLength(KXStreamGetData(stream)));
}

// Returns the reader's status for the caller to judge. The map is replaced only on success; after
// a failure it still holds what an earlier call left there.
int expand(const __CFData* record, std::vector<uint16_t>& map, int& width, int& height)
{
    CFDataPtr pixels;
    // No real side is -1, so sides left over from an earlier call can't pass for new ones.
    width = height = -1;
    const int status = KXSegmentMapCreateUncompressedData(record, pixels.outRef(), width, height);
    if (status == kKXNoError) {
        map.resize(size_t(CFDataGetLength(pixels)) / 2);
        std::memcpy(map.data(), CFDataGetBytePtr(pixels), map.size() * 2);
    } else {
        EXPECT_FALSE(pixels) << "a failure hands out nothing";
    }
    return status;
}

} // namespace

// The first map has 90000 pixels, which makes one full run of 65535 and a second of 90000 - 65535
// = 24465. It also pins that the general writer picks the run-length form for such a map.
TEST(AISegmentMap, RunsCrossRowEndsAndSplitAtTheLargestCount)
{
    // One value over 300 × 300 pixels: runs hold at most 65535 pixels.
    CFDataPtr uniform = compress(KXSegmentMapCreateCompressedData, std::vector<uint16_t>(90000, 0x0207), 300, 300);
    Record record = readRLE(uniform);
    EXPECT_EQ(record.tag, kKXSegmentMapFormRLE);
    EXPECT_EQ(record.width, 300);
    EXPECT_EQ(record.height, 300);
    // This has to stop the test on a wrong count, since the next lines index both pairs.
    ASSERT_EQ(record.pairCount, 2u);
    EXPECT_EQ(record.pairs[0], std::make_pair(uint16_t(0x0207), uint16_t(65535)));
    EXPECT_EQ(record.pairs[1], std::make_pair(uint16_t(0x0207), uint16_t(24465)));

    // 1, 1 / 1, 2: the run of 1 goes on past the end of the first row.
    const CFDataPtr small = compress(KXSegmentMapCreateCompressedDataRLE, {1, 1, 1, 2}, 2, 2);
    record = readRLE(small);
    ASSERT_EQ(record.pairs.size(), 2u);
    EXPECT_EQ(record.pairs[0], std::make_pair(uint16_t(1), uint16_t(3)));
    EXPECT_EQ(record.pairs[1], std::make_pair(uint16_t(2), uint16_t(1)));
}

TEST(AISegmentMap, EveryFormReadsBackTheSameMap)
{
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    const int width = 97;
    const int height = 61;
    // Blocks are 13 pixels wide and 9 high, with the column in the high byte and the row plus one
    // in the low byte: x = 30, y = 20 gives 0x0203. Rows 51 to 60 are noise, which leaves few runs
    // to gain from and exercises the full sixteen-bit range.
    std::vector<uint16_t> map(size_t(width * height));
    // Blocks of segment values, as a segmenter makes them, and a stretch of noise.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            map[size_t(y * width + x)] = y > 50 ? uint16_t(random()) : uint16_t((x / 13) << 8 | (y / 9 + 1));
    for (const Writer writer : {KXSegmentMapCreateCompressedDataLZW, KXSegmentMapCreateCompressedDataPNG,
                                KXSegmentMapCreateCompressedDataRLE}) {
        const CFDataPtr record = compress(writer, map, width, height);
        ASSERT_TRUE(record);
        std::vector<uint16_t> back;
        int w = 0;
        int h = 0;
        ASSERT_OK(expand(record, back, w, h));
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        EXPECT_EQ(back, map);
    }
}

TEST(AISegmentMap, WritersRefuseAnythingButPackedSixteenBitRows)
{
    // 64 values are more than a 4 by 4 map needs, so even the padded layout below, 4 rows of 10
    // bytes, stays inside the buffer.
    const std::vector<uint16_t> map(64, 3);
    for (const Writer writer : {KXSegmentMapCreateCompressedDataLZW, KXSegmentMapCreateCompressedDataPNG,
                                KXSegmentMapCreateCompressedDataRLE}) {
        // Starting from a non-null pointer is what gives the null check below its meaning. The
        // pointer is not a real data object and must not be dereferenced or released.
        const __CFData* data = reinterpret_cast<const __CFData*>(&map); // Must be cleared.
        // Four pixels of two bytes make a row of 8 bytes, so a row stride of 10 means padding. The
        // second call has the right stride but claims one byte a pixel.
        EXPECT_EQ(writer(reinterpret_cast<const unsigned char*>(map.data()), 4, 4, 10, 2, data), kKXErrSizeMismatch);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(writer(reinterpret_cast<const unsigned char*>(map.data()), 4, 4, 8, 1, data), kKXErrSizeMismatch);
    }
}

TEST(AISegmentMap, APictureRecordOfAnotherDepthIsRefused)
{
    // Readers take two bytes a pixel from the map; an 8-bit picture would hand out half of that.
    const KXImagePtr grey = KXImageMake({0, 0, 6, 4}, 8, 1);
    ASSERT_OK(KXImageFillColor(grey.get(), {0.5f, 0.5f, 0.5f, 1}, 0, 0));
    CFDataRef encoded = nullptr;
    ASSERT_OK(KXImageFormatSaveImageToData(grey.get(), kKXImageFormatPNG, &encoded));
    const CFDataPtr png = CFDataPtr::adopt(encoded);
    const KXStreamPtr stream = KXAdoptC(KXStreamCreateForData(nullptr));
    // The record is just the tag and the picture block; no width or height is written beside them,
    // unlike in the other two forms.
    ASSERT_OK(KXStreamWriteInt32(stream, kKXSegmentMapFormPNG));
    ASSERT_OK(KXStreamWriteBlock(stream, png.get()));
    const __CFData* pixels = nullptr;
    int width = 0;
    int height = 0;
    EXPECT_EQ(KXSegmentMapCreateUncompressedData(KXStreamGetData(stream), pixels, width, height), kKXErrBadFormat);
    EXPECT_FALSE(pixels);
}

// The statuses fall into two groups. Runs that decode but don't add up to the map give
// kKXErrGeneric, while a header or coded bytes that can't be right give kKXErrBadData.
TEST(AISegmentMap, DamagedRecordsFailWithoutReadingPastThem)
{
    std::vector<uint16_t> map;
    int width = 0;
    int height = 0;
    // The runs of a good record make the map.
    const CFMutableDataPtr good2 = rleRecord(2, 2, {1, 3, 2, 1}, 2);
    ASSERT_OK(expand(good2, map, width, height));
    EXPECT_EQ(map, (std::vector<uint16_t> {1, 1, 1, 2}));
    // Runs of no length add nothing, so pairs beyond the pixels' count still make the map when the runs add up.
    const CFMutableDataPtr padded = rleRecord(2, 2, {7, 0, 1, 2, 9, 0, 2, 2, 5, 0}, 5);
    ASSERT_OK(expand(padded, map, width, height));
    EXPECT_EQ(map, (std::vector<uint16_t> {1, 1, 2, 2}));

    struct Case {
        const char* name;
        CFMutableDataPtr record;
        int status;
    };
    // Writes only the tag and one more integer, enough for a case that must fail on the tag.
    const auto tagged = [](int32_t tag) {
        const KXStreamPtr stream = KXAdoptC(KXStreamCreateForData(nullptr));
        EXPECT_OK(KXStreamWriteInt32(stream, tag));
        EXPECT_OK(KXStreamWriteInt32(stream, 2));
        return __CFData::make(CFDataGetBytePtr(KXStreamGetData(stream)), CFDataGetLength(KXStreamGetData(stream)));
    };
    // Sample sums: runs of 3 and 2 make 5 pixels where 2 by 2 has 4, and a single run of 65535
    // falls short of 90000. Sides of 1 << 20 multiply to 2^40 pixels, beyond 32 bits, and
    // 0xFFFFFFF0 pairs of four bytes would need about 16 GB.
    Case cases[] = {
        {"one pixel too many", rleRecord(2, 2, {1, 3, 2, 2}, 2), kKXErrGeneric},
        {"one pixel too few", rleRecord(2, 2, {1, 3}, 1), kKXErrGeneric},
        {"an unknown form", tagged(4), kKXErrBadData},
        {"a negative width", rleRecord(-2, 2, {1, 4}, 1), kKXErrBadData},
        {"a zero height", rleRecord(2, 0, {1, 4}, 1), kKXErrBadData},
        {"sides beyond any map", rleRecord(1 << 20, 1 << 20, {1, 4}, 1), kKXErrBadData},
        {"more pairs than pixels", rleRecord(2, 2, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 5), kKXErrGeneric},
        {"pairs too few to cover the map", rleRecord(300, 300, {1, 65535}, 1), kKXErrGeneric},
        {"a huge pair count", rleRecord(60000, 60000, {1, 4}, 0xFFFFFFF0u), kKXErrBadData},
        {"a length beyond the record", rleRecord(2, 2, {1, 4}, 1, 1000), kKXErrBadData},
        {"a length shorter than itself", rleRecord(2, 2, {1, 4}, 1, -100), kKXErrBadData},
        {"a pair count that the coded bytes don't hold", rleRecord(2, 2, {1, 4}, 2), kKXErrBadData},
    };
    for (Case& item : cases)
        EXPECT_EQ(expand(item.record, map, width, height), item.status) << item.name;

    // A record cut short anywhere fails.
    const CFDataPtr good = compress(KXSegmentMapCreateCompressedData, std::vector<uint16_t>(400, 9), 20, 20);
    // Tries each proper prefix, from the empty record to the one that lacks only its last byte, so
    // cuts fall inside header fields as well as inside the coded bytes.
    for (CFIndex length = 0; length < CFDataGetLength(good); ++length) {
        const CFDataPtr cut = __CFData::make(CFDataGetBytePtr(good), length);
        EXPECT_NE(expand(cut, map, width, height), kKXNoError) << length;
    }
}

namespace {

/// Bounds this process's address space to what it uses now and a little more, while it lives.
class AddressSpaceLimit {
public:
    // The first field of statm is the process's total size in pages; times the page size, it gives
    // the current use in bytes. If it can't be read, pages stays 0, no limit is set and active()
    // is false.
    explicit AddressSpaceLimit(uint64_t moreBytes)
    {
        ::getrlimit(RLIMIT_AS, &mSaved);
        QFile statm(QStringLiteral("/proc/self/statm"));
        uint64_t pages = 0;
        if (statm.open(QIODevice::ReadOnly))
            pages = statm.readAll().split(' ').value(0).toULongLong();
        // The hard limit is kept as it was, because an unprivileged process could not raise it
        // again and the destructor has to restore the soft one.
        const rlimit limit {pages * uint64_t(::sysconf(_SC_PAGESIZE)) + moreBytes, mSaved.rlim_max};
        mActive = pages > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &mSaved); }
    bool active() const { return mActive; }

private:
    rlimit mSaved {};
    bool mActive = false;
};

// Like rleRecord, but the labels themselves are coded and there is no pair count. The pixels need
// not match the sides, which is how a tiny record can claim a huge map.
CFMutableDataPtr lzwRecord(int32_t width, int32_t height, const std::vector<uint16_t>& pixels)
{
    const KXStreamPtr stream = KXAdoptC(KXStreamCreateForData(nullptr));
    EXPECT_OK(KXStreamWriteInt32(stream, kKXSegmentMapFormLZW));
    EXPECT_OK(KXStreamWriteInt32(stream, width));
    EXPECT_OK(KXStreamWriteInt32(stream, height));
    const KXStreamPtr packed = KXAdoptC(KXStreamCreateForData(nullptr));
    EXPECT_OK(KXUtilsLZWCompress(pixels.data(), pixels.size() * 2, packed));
    const CFDataRef coded = KXStreamGetData(packed);
    EXPECT_OK(KXStreamWriteUInt32(stream, uint32_t(CFDataGetLength(coded) + 4)));
    EXPECT_OK(KXStreamWrite(stream, CFDataGetBytePtr(coded), size_t(CFDataGetLength(coded))));
    return __CFData::make(CFDataGetBytePtr(KXStreamGetData(stream)), CFDataGetLength(KXStreamGetData(stream)));
}

} // namespace

TEST(AISegmentMap, SidesThatTheCodedBytesCannotFillFailBeforeTheMapIsMade)
{
    // A map as even as a map can be codes to the least that LZW allows, and still reads.
    const std::vector<uint16_t> even(4096 * 1024, 7);
    // The sound maps come first, to show that the size check doesn't turn away the best case of
    // compression. These 4194304 equal pixels take 8 MB as a map, but only 65 run-length pairs: 64
    // full runs and one of 64.
    for (const Writer writer : {KXSegmentMapCreateCompressedDataLZW, KXSegmentMapCreateCompressedDataRLE}) {
        const CFDataPtr record = compress(writer, even, 4096, 1024);
        std::vector<uint16_t> map;
        int width = 0;
        int height = 0;
        ASSERT_OK(expand(record, map, width, height));
        EXPECT_EQ(map, even);
        // The bound compares coded bytes with what they expand to, so it fits only the LZW form,
        // where the map itself is coded. In the run-length form the coded bytes expand to pairs.
        if (writer == KXSegmentMapCreateCompressedDataLZW)
            EXPECT_LE(uint64_t(even.size() * 2), KXUtilsLZWMostBytes(uint64_t(CFDataGetLength(record))));
    }

    // A few bytes that claim 16384 by 16384 labels (512 MB), and runs that cover a few pixels of such a map.
    const CFMutableDataPtr claimsLZW = lzwRecord(16384, 16384, {1, 2});
    // Tag, sides and length take 16 bytes, which leaves at most 8 for the coded labels.
    EXPECT_LE(CFDataGetLength(claimsLZW), 24);
    const CFMutableDataPtr claimsRLE = rleRecord(16384, 16384, {1, 0xFFFF}, 1);
    // 256 MB of headroom is half of what the claimed map would need, so a reader that allocated it
    // first could not succeed and would miss the expected status. The records are built before the
    // limit applies, and it is lifted when the test ends, also after a skip.
    AddressSpaceLimit limit(256 << 20);
    if (!limit.active())
        GTEST_SKIP() << "the address space can't be bounded here";
    // The LZW claim fails because so few coded bytes can't expand to 512 MB. The run-length claim
    // decodes well, but its one run covers 65535 of 268435456 pixels, hence the other status.
    for (const auto& [record, status] :
         {std::pair {claimsLZW.get(), kKXErrBadData}, {claimsRLE.get(), kKXErrGeneric}}) {
        std::vector<uint16_t> map;
        int width = 0;
        int height = 0;
        EXPECT_EQ(expand(record, map, width, height), status);
    }
}
