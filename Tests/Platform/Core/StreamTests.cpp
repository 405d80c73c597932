/*
 * Checks streams over memory and files, and the run-length and LZW codings, by writing data,
 * reading it back and comparing exact bytes and error codes. Reads and writes share one position
 * in a stream, so a test has to set it back before it reads what it wrote. Both codings run over
 * the same samples, and LZW writes to and reads from a stream, while run-length works on plain
 * buffers.
 */
#include "Platform/Core/KXCompression.h"
#include "Platform/Core/KXStream.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/Foundation.h"
#include "Tests/Support/TestSupport.h"

#include <random>

namespace {

KXStreamPtr streamOver(const QByteArray& bytes = {})
{
    // The CFData is released when this statement ends, so the stream has to keep hold of the bytes
    // it needs.
    return KXAdoptC(KXStreamCreateForData(CFData::make(bytes).get()));
}

QByteArrayList codingSamples()
{
    std::mt19937 random(3);
    const auto noise = [&](int length, unsigned values) {
        QByteArray bytes(length, 0);
        std::generate(bytes.begin(), bytes.end(), [&] { return char(random() % values); });
        return bytes;
    };
    // The order matters: a test below takes sample 5, the noise of three values, by its index. In
    // LZW, noise of 256 values gives about one code a byte and new entries start at 258, so nine
    // bits run out after about 254 bytes.
    QByteArrayList samples {"", "a", "aab", QByteArray(100000, 'a'), noise(60000, 256), noise(60000, 3)};
    // Around the lengths at which the codes grow wider.
    for (int length = 250; length < 260; ++length)
        samples.append(noise(length, 256));
    return samples;
}

} // namespace

TEST(Stream, WritesInItsByteOrderAndPatchesInPlace)
{
    const KXStreamPtr stream = streamOver();
    ASSERT_OK(KXStreamWriteUInt32(stream, 0));
    ASSERT_OK(KXStreamWriteBlock(stream, CFData::make("hi").get()));
    ASSERT_OK(KXStreamSetPos2(stream, 0));
    ASSERT_OK(KXStreamSetByteOrder(stream, kKXByteOrderBigEndian));
    ASSERT_OK(KXStreamWriteInt32(stream, -2));
    // The big-endian -2 has replaced the four zero bytes. The block behind them is untouched: its
    // length, 2, in eight little-endian bytes, then "hi".
    EXPECT_EQ(KXStreamGetData(stream)->toQByteArray().toHex(), "fffffffe02000000000000006869");

    CFDataPtr block;
    // The position is now 4, at the block, whose length was written in little-endian order and has
    // to be read in it.
    ASSERT_OK(KXStreamSetByteOrder(stream, kKXByteOrderLittleEndian));
    ASSERT_OK(KXStreamReadBlockCopy(stream, block.out()));
    EXPECT_EQ(block->toQByteArray(), "hi");
}

TEST(Stream, LeavesItsSourceAloneAndChecksLengths)
{
    const CFDataPtr source = CFData::make(QByteArray(10, '\xFF'));
    const KXStreamPtr stream = KXAdoptC(KXStreamCreateForData(source));
    CFDataPtr block;
    // The first eight bytes read as a length of 2^64 - 1 with only two bytes left. Skipping that
    // far from position 8 would wrap round to 7, so the sum alone cannot serve as the check.
    EXPECT_EQ(KXStreamReadBlockCopy(stream, block.out()), kKXErrRead);
    EXPECT_EQ(KXStreamSkip2(stream, UINT64_MAX), kKXErrRead);

    char buffer[4];
    size_t delivered = 0;
    // With somewhere to report the count, a short read succeeds and delivers the last two bytes;
    // without it, as below, missing bytes are an error.
    EXPECT_OK(KXStreamRead(stream, buffer, sizeof buffer, &delivered));
    EXPECT_EQ(delivered, 2u);
    EXPECT_EQ(KXStreamRead(stream, buffer, 1), kKXErrRead);

    ASSERT_OK(KXStreamSetPos2(stream, 0));
    ASSERT_OK(KXStreamWrite(stream, "x", 1));
    EXPECT_EQ(source->bytes()[0], 0xFF);
    EXPECT_EQ(KXStreamGetData(stream)->bytes()[0], 'x');
}

TEST(Stream, AWrittenFileAppearsOnlyWhenClosed)
{
    const QTemporaryDir folder;
    const CFURLPtr url = CFURL::fromPath(folder.filePath("file"));
    const CFTypePtr list = CFArray::make({1, "two"});
    writeFile(url->path(), "old");
    for (const bool close : {false, true}) {
        // In the first round the stream is destroyed without being closed. The second round then
        // still finds the old contents, and the folder listing shows that no temporary file stays
        // behind.
        const KXStreamPtr stream = KXAdoptC(KXStreamCreateForFile(url, "wb"));
        ASSERT_OK(KXStreamOpen(stream));
        ASSERT_OK(KXStreamWritePropertyList(stream, list, kCFPropertyListBinaryFormat_v1_0));
        EXPECT_EQ(readFile(url->path()), "old");
        if (close)
            ASSERT_OK(KXStreamClose(stream));
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"file"});

    const KXStreamPtr stream = KXAdoptC(KXStreamCreateForFile(url, "rb"));
    CFTypePtr readBack;
    ASSERT_OK(KXStreamOpen(stream));
    ASSERT_OK(KXStreamReadPropertyListCopy(stream, kCFPropertyListImmutable, readBack.out()));
    EXPECT_TRUE(CFEqual(readBack, list));
}

TEST(Compression, RunLengthRoundTripsWithinItsBound)
{
    for (const QByteArray& sample : codingSamples()) {
        std::vector<char> packed(KXUtilsRLEBound(sample.size()));
        std::vector<char> bytes(sample.size());
        packed.resize(KXUtilsRLECompress(sample.constData(), sample.size(), packed.data()));
        ASSERT_LE(packed.size(), KXUtilsRLEBound(sample.size()));
        ASSERT_OK(KXUtilsRLEDecompress(packed.data(), packed.size(), bytes.data(), bytes.size()));
        EXPECT_EQ(QByteArray(bytes.data(), bytes.size()), sample);
        // An empty sample has no byte to take away, and its size minus 1 would wrap round to a
        // huge number.
        if (!sample.isEmpty()) {
            EXPECT_EQ(KXUtilsRLEDecompress(packed.data(), packed.size() - 1, bytes.data(), bytes.size()),
                      kKXErrBadData);
            EXPECT_EQ(KXUtilsRLEDecompress(packed.data(), packed.size(), bytes.data(), bytes.size() - 1),
                      kKXErrBadData);
        }
    }
}

TEST(Compression, LZWRoundTripsAndStopsAfterItsOwnBytes)
{
    for (const QByteArray& sample : codingSamples()) {
        const KXStreamPtr stream = streamOver();
        ASSERT_OK(KXUtilsLZWCompress(sample.constData(), sample.size(), stream));
        ASSERT_OK(KXStreamWrite(stream, "ab", 2));
        ASSERT_OK(KXStreamSetPos2(stream, 0));

        QByteArray bytes(sample.size(), 0);
        // The limit is two bytes more than the stream holds, so only the end code can stop the
        // decoder before the "ab".
        ASSERT_OK(KXUtilsLZWDecompress(stream, KXStreamGetRemaining(stream) + 2, bytes.data(), bytes.size()));
        EXPECT_EQ(bytes, sample);
        EXPECT_EQ(KXStreamGetRemaining(stream), 2u);
    }
}

TEST(Compression, LZWMatchesTheTIFFExampleAndSurvivesDamage)
{
    // Its codes are 256 7 258 8 8 258 6 6 257.
    const KXStreamPtr example = streamOver();
    // Nine codes of nine bits make 81 bits, padded to 11 bytes. 256 clears the table, 257 ends the
    // data and 258 is the first new entry, the pair 7 7.
    ASSERT_OK(KXUtilsLZWCompress("\7\7\7\10\10\7\7\6\6", 9, example));
    EXPECT_EQ(KXStreamGetData(example)->toQByteArray().toHex(), "8001e0408044080c068080");

    const QByteArray sample = codingSamples()[5].left(5000);
    const KXStreamPtr stream = streamOver();
    ASSERT_OK(KXUtilsLZWCompress(sample.constData(), sample.size(), stream));
    const QByteArray packed = KXStreamGetData(stream)->toQByteArray();
    std::vector<char> bytes(sample.size());
    std::mt19937 random(5);
    for (int round = 0; round < 500; ++round) {
        QByteArray damaged = packed;
        // The new byte may equal the old one or decode to other valid codes, and LZW has no
        // checksum, so success is allowed too. A limit below the full length, as further down,
        // must always fail.
        damaged[qsizetype(random() % packed.size())] = char(random());
        EXPECT_THAT(KXUtilsLZWDecompress(streamOver(damaged).get(), packed.size(), bytes.data(), bytes.size()),
                    testing::AnyOf(kKXNoError, kKXErrBadData));
        EXPECT_EQ(KXUtilsLZWDecompress(streamOver(packed).get(), random() % packed.size(), bytes.data(), bytes.size()),
                  kKXErrBadData);
    }
}
