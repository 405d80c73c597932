/*
 * Tests the file-backed vector database: what its calls return, and what its file holds, read and
 * damaged at known offsets. Keys, vectors and data are derived from an entry's index, so a test,
 * or even another process, can work out again what must be stored. The tests open a database in a
 * fresh folder, fill it, and search or reopen it. A writer holds its file alone, so a database has
 * to be destroyed before the same file is opened again, which is what the inner blocks are for.
 * Search results carry references to data that `release` gives back.
 */
#include "Common/KXCoreML/Features/KXCoreMLVectorDatabase.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

namespace {

constexpr int kLength = 640;
// Eight, four, four, four and twelve characters with four dashes between them, as `keyOf` prints.
constexpr uint64_t kKeySize = 36;
// Hands the folder to the child process, and by being set tells a test that it runs in the child.
const char* const kChildFolderVariable = "KX_TEST_VECTOR_DATABASE_FOLDER";

KXCoreMLVectorDatabaseOptions presetOptions(bool readOnly = false, uint64_t perChunk = 4096)
{
    KXCoreMLVectorDatabaseOptions options;
    options.shape = KXCoreMLShape {1, kLength};
    options.dataType = kKXCoreMLTensorFloat32;
    options.keySize = kKeySize;
    options.vectorsPerChunk = perChunk;
    options.readOnly = readOnly;
    return options;
}

std::string keyOf(int index)
{
    char key[kKeySize + 1];
    // Index 7 gives `00000007-0000-4000-8000-000000000007`. The buffer has one more byte for the
    // terminator, which the returned string leaves out. Up to eight digits fit the fixed widths; a
    // longer index would be cut off at the end.
    std::snprintf(key, sizeof key, "%08d-0000-4000-8000-%012d", index, index);
    return std::string(key, kKeySize);
}

// The pointer is borrowed from `text`. Passing a temporary, as in `bytes(keyOf(0))`, works because
// the temporary lives until the call it is written in has returned.
const unsigned char* bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

/// The vector of entry `index`: the same for every run.
KXCoreMLTensor vectorOf(int index)
{
    KXCoreMLTensor vector(KXCoreMLShape {1, kLength}, kKXCoreMLTensorFloat32);
    // The product wraps modulo 2^32, and since the factor is odd, different indexes give different
    // seeds. Negative indexes work too and serve as queries that were never stored.
    std::mt19937 random(uint32_t(index) * 2654435761u + 1);
    std::uniform_real_distribution<float> values(-1, 1);
    float* data = vector.data<float>();
    for (int i = 0; i < kLength; ++i)
        data[i] = values(random);
    return vector;
}

// Puts the entries from `from` up to but not including `to`. It stops at the first that fails and
// returns its status, so that a caller can also expect an error.
int putEntries(KXCoreMLVectorDatabase& database, int from, int to)
{
    for (int i = from; i < to; ++i) {
        const std::string key = keyOf(i);
        const std::string data = "preset " + std::to_string(i);
        if (const int status = database.put(vectorOf(i), bytes(key), kKeySize, bytes(data), data.size()))
            return status;
    }
    return kKXNoError;
}

std::vector<std::string> keysOf(const std::vector<KXCoreMLVectorSearchResult>& results)
{
    std::vector<std::string> keys;
    for (const KXCoreMLVectorSearchResult& result : results)
        keys.emplace_back(result.key.begin(), result.key.end());
    return keys;
}

// A search hands over a reference to each result's data, which the caller has to release; clearing
// the list alone would leak it.
void release(std::vector<KXCoreMLVectorSearchResult>& results)
{
    for (KXCoreMLVectorSearchResult& result : results)
        if (result.data)
            CFRelease(result.data);
    results.clear();
}

uint64_t read64(const std::filesystem::path& path, std::streamoff offset)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(offset);
    uint64_t value = 0;
    file.read(reinterpret_cast<char*>(&value), 8);
    return value;
}

void write64(const std::filesystem::path& path, std::streamoff offset, uint64_t value)
{
    // Opened for reading as well as writing, since writing alone would empty the file first.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(offset);
    file.write(reinterpret_cast<const char*>(&value), 8);
}

void flipByte(const std::filesystem::path& path, std::streamoff offset)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(offset);
    char byte = 0;
    file.read(&byte, 1);
    // An exclusive or with a value other than 0 changes the byte whatever it was. The second seek
    // is needed because the read has moved the position on.
    byte = char(byte ^ 0x5a);
    file.seekp(offset);
    file.write(&byte, 1);
}

class VectorDatabase : public ::testing::Test {
protected:
    std::filesystem::path path(const char* name = "My Style.db") const
    {
        return std::filesystem::path(mFolder.path().toStdString()) / name;
    }
    std::vector<std::string> folderNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path().parent_path()))
            names.push_back(entry.path().filename().string());
        // The directory is listed in no set order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    QTemporaryDir mFolder;
};

} // namespace

TEST_F(VectorDatabase, ANewFileIsAnEmptyHeaderAndEachOpenKeepsOneNewerBackup)
{
    {
        const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
        EXPECT_EQ(database->size(), 0u);
        bool found = true;
        // Before a file is open there is nothing to ask: the size is 0, and `contains` gives an
        // error.
        EXPECT_EQ(database->contains(bytes(keyOf(0)), kKeySize, found), kKXErrNoObject);
        ASSERT_OK(database->open(presetOptions(), path()));
        EXPECT_EQ(database->size(), 0u);
        EXPECT_FALSE(database->hasThumbnailImage());
    }
    // An empty file is 512 bytes of header and 32 more that head the free list.
    EXPECT_EQ(std::filesystem::file_size(path()), 544u);
    EXPECT_EQ(read64(path(), 8), 3u);
    EXPECT_EQ(read64(path(), 16), 0x10020u);
    // The bytes of one vector: 640 × 4.
    EXPECT_EQ(read64(path(), 24), 2560u);
    EXPECT_EQ(read64(path(), 512), 33u);
    // The free list's first link holds 512, the list's own offset: with no free block it leads
    // back to itself.
    EXPECT_EQ(read64(path(), 520), 512u);
    EXPECT_EQ(folderNames(), (std::vector<std::string> {"My Style.db"}));
    // Creating the file made no backup; each later open makes one under the next number and
    // removes the one before.
    for (const char* backup : {"My Style.dbbac0", "My Style.dbbac1", "My Style.dbbac2"}) {
        const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
        ASSERT_OK(database->open(presetOptions(), path()));
        EXPECT_EQ(folderNames(), (std::vector<std::string> {"My Style.db", backup}));
    }

    // Bad options, and a second writer of an open file.
    const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
    KXCoreMLVectorDatabaseOptions options = presetOptions();
    options.dataType = kKXCoreMLTensorNone;
    EXPECT_EQ(database->open(options, path()), kKXErrBadParam);
    options = presetOptions();
    options.shape = KXCoreMLShape {};
    EXPECT_EQ(database->open(options, path()), kKXErrBadParam);
    // Chunks of no slots would write each entry past the chunk's block.
    EXPECT_EQ(database->open(presetOptions(false, 0), path()), kKXErrBadParam);
    // The refusals above leave the object usable: the same one now opens the file.
    ASSERT_OK(database->open(presetOptions(), path()));
    const auto second = KXMakeShared<KXCoreMLVectorDatabase>();
    EXPECT_NE(second->open(presetOptions(), path()), kKXNoError) << "a writer shares the file with nobody";
    EXPECT_NE(second->open(presetOptions(true), path()), kKXNoError);
}

TEST_F(VectorDatabase, PutsFillSlotsAndAStoredKeyKeepsItsVectorAndTakesNewData)
{
    const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
    ASSERT_OK(database->open(presetOptions(false, 4), path()));
    ASSERT_OK(putEntries(*database, 0, 6));
    // For the file size below: a chunk holds 24 + 10512 = 10536 bytes, and adding 47 and clearing
    // the low four bits gives 10576. `preset 0` is 8 bytes, so with the block's 32 it takes 40,
    // brought to 48.
    EXPECT_EQ(database->size(), 6u);
    // Two chunks of four slots: one block each of 24 + 4 × 2628 bytes, brought to 16 with the block's 32; and six
    // blocks of 48 bytes for the data.
    EXPECT_EQ(std::filesystem::file_size(path()), 544u + 2 * ((24 + 4 * 2628 + 47) & ~uint64_t(15)) + 6 * 48);

    // The same key with another vector and new data: the vector stays, the data changes.
    const std::string key = keyOf(2);
    ASSERT_OK(database->put(vectorOf(99), bytes(key), kKeySize, bytes(std::string("new")), 3));
    EXPECT_EQ(database->size(), 6u);
    std::vector<KXCoreMLVectorSearchResult> results;
    // Searching with entry 2's own vector must give its key first; had the put stored the vector
    // of 99 instead, another entry could be nearer.
    ASSERT_OK(database->searchCopy(vectorOf(2), 1, results));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(keysOf(results)[0], key);
    ASSERT_TRUE(results[0].data);
    EXPECT_EQ(
        QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(results[0].data)), CFDataGetLength(results[0].data)),
        "new");
    release(results);
    // Without data the old data stays.
    ASSERT_OK(database->put(vectorOf(2), bytes(key), kKeySize, nullptr, 0));
    ASSERT_OK(database->searchCopy(vectorOf(2), 1, results));
    ASSERT_TRUE(results.at(0).data);
    EXPECT_EQ(CFDataGetLength(results[0].data), 3);
    release(results);

    // Replacing data of one length again and again reuses the freed blocks.
    const std::string blob(1000, 'x');
    ASSERT_OK(database->put(vectorOf(2), bytes(key), kKeySize, bytes(blob), blob.size()));
    // The size is taken once the first long data is in, so the twenty puts after it may not add a
    // byte. Without reuse they would add at least 20 × 1000.
    const auto grown = std::filesystem::file_size(path());
    for (int i = 0; i < 20; ++i)
        ASSERT_OK(database->put(vectorOf(2), bytes(key), kKeySize, bytes(blob), blob.size()));
    EXPECT_EQ(std::filesystem::file_size(path()), grown);

    bool found = false;
    ASSERT_OK(database->contains(bytes(keyOf(5)), kKeySize, found));
    EXPECT_TRUE(found);
    ASSERT_OK(database->contains(bytes(keyOf(6)), kKeySize, found));
    EXPECT_FALSE(found);
    // Asking for a key of the wrong length is no error, unlike putting one, which is refused
    // below.
    ASSERT_OK(database->contains(bytes(keyOf(5)), 10, found));
    EXPECT_FALSE(found) << "a key of another length matches nothing";

    // Of another type, shape or key length: refused.
    const KXCoreMLTensor longer(KXCoreMLShape {1, kLength + 1}, kKXCoreMLTensorFloat32);
    const KXCoreMLTensor integers(KXCoreMLShape {1, kLength}, kKXCoreMLTensorInt32);
    EXPECT_EQ(database->put(longer, bytes(key), kKeySize, nullptr, 0), kKXErrBadParam);
    EXPECT_EQ(database->put(integers, bytes(key), kKeySize, nullptr, 0), kKXErrBadParam);
    EXPECT_EQ(database->put(vectorOf(1), bytes(key), 12, nullptr, 0), kKXErrBadParam);
    EXPECT_EQ(database->searchCopy(longer, 3, results), kKXErrBadParam);
    EXPECT_EQ(database->searchCopy(integers, 3, results), kKXErrBadParam);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(database->size(), 6u);
}

TEST_F(VectorDatabase, TheTopTenEqualBruteForce)
{
    // At 4096 entries to a chunk this fills two chunks and part of a third, so the best ten have
    // to be gathered across chunks.
    constexpr int kCount = 10'000;
    const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
    ASSERT_OK(database->open(presetOptions(), path()));
    std::vector<KXCoreMLVectorSearchResult> results;
    ASSERT_OK(database->searchCopy(vectorOf(0), 10, results));
    EXPECT_TRUE(results.empty()) << "an empty database finds nothing";
    ASSERT_OK(putEntries(*database, 0, kCount));
    EXPECT_EQ(database->size(), uint64_t(kCount));
    std::vector<std::vector<float>> stored(kCount);
    for (int i = 0; i < kCount; ++i) {
        const KXCoreMLTensor vector = vectorOf(i);
        stored[size_t(i)].assign(vector.data<float>(), vector.data<float>() + kLength);
    }
    for (const int seed : {-1, -2, -3}) {
        const KXCoreMLTensor query = vectorOf(seed);
        // The expected order is by the sum of absolute differences, with ties going to the lower
        // index, as pairs compare.
        std::vector<std::pair<double, int>> distances;
        for (int i = 0; i < kCount; ++i) {
            double sum = 0;
            for (int j = 0; j < kLength; ++j)
                sum += std::fabs(double(query.data<float>()[j]) - stored[size_t(i)][size_t(j)]);
            distances.emplace_back(sum, i);
        }
        std::sort(distances.begin(), distances.end());
        std::vector<std::string> expected;
        for (int i = 0; i < 10; ++i)
            expected.push_back(keyOf(distances[size_t(i)].second));
        ASSERT_OK(database->searchCopy(query, 10, results));
        EXPECT_EQ(keysOf(results), expected) << seed;
        ASSERT_EQ(results.size(), 10u);
        ASSERT_TRUE(results[0].data);
        const std::string data = "preset " + std::to_string(distances[0].second);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(results[0].data)),
                              size_t(CFDataGetLength(results[0].data))),
                  data);
        release(results);
    }
    ASSERT_OK(database->searchCopy(vectorOf(17), 0, results));
    EXPECT_TRUE(results.empty());
}

TEST_F(VectorDatabase, AnEntryInTheNextChunkIsFoundAndAllComeBackWhenAskedForMore)
{
    const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
    ASSERT_OK(database->open(presetOptions(false, 3), path()));
    // Three chunks filled in turn: entries 0 to 2, 3 to 5, and 6 alone, so entry 4 is in the
    // second. Asking for 50 gives the 7 there are.
    ASSERT_OK(putEntries(*database, 0, 7));
    std::vector<KXCoreMLVectorSearchResult> results;
    ASSERT_OK(database->searchCopy(vectorOf(4), 50, results));
    ASSERT_EQ(results.size(), 7u);
    EXPECT_EQ(keysOf(results)[0], keyOf(4)) << "nearest first";
    release(results);
}

TEST_F(VectorDatabase, AKilledWriterLosesNoEntry)
{
    // The child is this same program with the variable set; without the skip, a child that ran
    // this test would start a child of its own.
    if (qEnvironmentVariableIsSet(kChildFolderVariable))
        GTEST_SKIP() << "the child's test runs alone";
    constexpr int kCount = 10'000;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildFolderVariable, mFolder.path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=VectorDatabase.AChildPutsAndWaits"});
    ASSERT_TRUE(child.waitForStarted(30'000));
    // The child tells when its puts are done, and waits to be killed.
    QByteArray output;
    // The loop also ends when the child stops by itself, so a failure there is reported with its
    // output and does not hang here.
    while (!output.contains("puts done") && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        output += child.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains("puts done")) << output.toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    // SIGKILL lets no destructor run, so the file holds only what the database had put there
    // before. The wait has to come before the open below, because a writer shares the file with
    // nobody.
    ASSERT_TRUE(child.waitForFinished(30'000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
    ASSERT_OK(database->open(presetOptions(), path()));
    EXPECT_EQ(database->size(), uint64_t(kCount));
    for (int i = 0; i < kCount; ++i) {
        bool found = false;
        ASSERT_OK(database->contains(bytes(keyOf(i)), kKeySize, found));
        ASSERT_TRUE(found) << i;
    }
    std::vector<KXCoreMLVectorSearchResult> results;
    ASSERT_OK(database->searchCopy(vectorOf(kCount - 1), 1, results));
    EXPECT_EQ(keysOf(results), (std::vector<std::string> {keyOf(kCount - 1)}));
    release(results);
}

// Runs in the child that AKilledWriterLosesNoEntry starts. It fills the database, reports, and
// keeps it open so that the kill strikes a live writer; without the variable it is skipped.
TEST_F(VectorDatabase, AChildPutsAndWaits)
{
    const QString folder = qEnvironmentVariable(kChildFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by AKilledWriterLosesNoEntry";
    const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
    ASSERT_OK(database->open(presetOptions(), std::filesystem::path(folder.toStdString()) / "My Style.db"));
    ASSERT_OK(putEntries(*database, 0, 10'000));
    // The database commits once it is idle.
    while (!database->committed())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("puts done\n");
    // Output into a pipe is buffered in full, so without the flush the parent would not see the
    // line while this process sleeps.
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(60));
    FAIL() << "not killed";
}

TEST_F(VectorDatabase, AFlippedByteBringsBackTheBackup)
{
    {
        const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
        ASSERT_OK(database->open(presetOptions(false, 8), path()));
        ASSERT_OK(putEntries(*database, 0, 5));
    }
    {
        // This open backs the five entries up; three more go into the main file only.
        const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
        ASSERT_OK(database->open(presetOptions(false, 8), path()));
        EXPECT_EQ(database->size(), 5u);
        ASSERT_OK(putEntries(*database, 5, 8));
    }
    EXPECT_EQ(folderNames(), (std::vector<std::string> {"My Style.db", "My Style.dbbac0"}));
    // Offset 632 is inside the first block after the 544 bytes of an empty file, so the checksum
    // no longer matches. The backup is not touched.
    flipByte(path(), 544 + 24 + 24 + 40);
    {
        const LogCapture log;
        const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
        // The open succeeds in spite of the damage, from the backup made by the second open:
        // entries 0 to 4 are there, and 5 to 7, which were only in the main file, are lost.
        ASSERT_OK(database->open(presetOptions(false, 8), path()));
        EXPECT_EQ(database->size(), 5u);
        bool found = true;
        ASSERT_OK(database->contains(bytes(keyOf(6)), kKeySize, found));
        EXPECT_FALSE(found);
        ASSERT_OK(database->contains(bytes(keyOf(4)), kKeySize, found));
        EXPECT_TRUE(found);
        EXPECT_NE(log.text().find("checksums don't match header"), std::string::npos) << log.text();
        EXPECT_NE(log.text().find("Restoring VectorDB"), std::string::npos) << log.text();
    }
    // When no file is sound, all go and an empty database begins.
    for (const auto& entry : std::filesystem::directory_iterator(path().parent_path()))
        flipByte(entry.path(), 600);
    // With the main file and its backup both damaged, the open still succeeds but starts over: no
    // entries, and the 544 bytes of a new file.
    const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
    ASSERT_OK(database->open(presetOptions(false, 8), path()));
    EXPECT_EQ(database->size(), 0u);
    EXPECT_EQ(std::filesystem::file_size(path()), 544u);
}

TEST_F(VectorDatabase, OffsetsBeyondTheFileAreRefused)
{
    {
        const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
        ASSERT_OK(database->open(presetOptions(false, 4), path()));
        ASSERT_OK(putEntries(*database, 0, 2));
    }
    // A version 2 file carries no checksum, so only the bounds stand between a damaged offset and the memory after
    // the file.
    const auto fileSize = std::filesystem::file_size(path());
    const uint64_t chunk = read64(path(), 40);
    // A slot is 36 + 32 + 2560 = 2628 bytes, so the last of the four begins 24 + 3 × 2628 = 7908
    // bytes into the chunk. With two entries stored, the search below is expected to meet the
    // damaged offset there, so that slot has to be one of those in use.
    const uint64_t slot = chunk + 24 + 3 * (kKeySize + 32 + 4 * kLength);
    struct Damage {
        const char* what;
        std::streamoff offset;
        uint64_t value;
    };
    // Each value breaks the bounds in its own way: an offset past the end, a count whose slots
    // would need 2.6 billion bytes, an offset inside the file with only 4 bytes after it, and a
    // link to 100, which lies in the header before any block.
    for (const Damage& damage :
         {Damage {"first chunk", 40, fileSize + 4096}, Damage {"slot count", std::streamoff(chunk + 16), 1'000'000},
          Damage {"data offset", std::streamoff(slot + 24), fileSize - 4},
          Damage {"next chunk", std::streamoff(chunk), 100}}) {
        const std::filesystem::path copy = path((std::string("damaged ") + damage.what + ".db").c_str());
        std::filesystem::copy_file(path(), copy);
        write64(copy, 8, 2);
        write64(copy, damage.offset, damage.value);
        const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
        // The open itself succeeds; the damage shows only when a call follows the offset.
        ASSERT_OK(database->open(presetOptions(true, 4), copy)) << damage.what;
        std::vector<KXCoreMLVectorSearchResult> results;
        bool found = false;
        EXPECT_EQ(database->searchCopy(vectorOf(0), 2, results), kKXErrBadData) << damage.what;
        EXPECT_TRUE(results.empty()) << damage.what;
        // `contains` needs no data, so the bad data offset is left out here. Key 7 is not stored,
        // which makes the call go through all slots and on to the link to the next chunk.
        if (std::string(damage.what) != "data offset")
            EXPECT_EQ(database->contains(bytes(keyOf(7)), kKeySize, found), kKXErrBadData) << damage.what;
    }
    // The free list's first link past the file: the block that new data would take is never read there.
    const std::filesystem::path copy = path("damaged free list.db");
    std::filesystem::copy_file(path(), copy);
    write64(copy, 8, 2);
    write64(copy, 512 + 8, fileSize + 4096);
    const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
    // Opened for writing this time, since it is a put that takes a block from the free list. Two
    // of the four slots are still unused, so it is the data of entry 2 that needs a new block.
    ASSERT_OK(database->open(presetOptions(false, 4), copy));
    EXPECT_EQ(putEntries(*database, 2, 3), kKXErrBadData);
}

TEST_F(VectorDatabase, AReaderWritesNothing)
{
    {
        const auto writer = KXMakeShared<KXCoreMLVectorDatabase>();
        ASSERT_OK(writer->open(presetOptions(), path()));
        ASSERT_OK(putEntries(*writer, 0, 2));
    }
    // The reader's mapping is read-only: a write into it would fault.
    const auto reader = KXMakeShared<KXCoreMLVectorDatabase>();
    ASSERT_OK(reader->open(presetOptions(true), path()));
    EXPECT_EQ(putEntries(*reader, 2, 3), kKXErrBadParam);
    KXImagePtr thumbnail = KXImageMake({0, 0, 4, 4}, 8, 3);
    ASSERT_OK(KXImageFillColor(thumbnail.get(), {1, 0, 0, 1}, 0, 2));
    EXPECT_EQ(reader->writeThumbnailImage(thumbnail.get()), kKXErrBadParam);
    EXPECT_EQ(reader->size(), 2u);
}

TEST_F(VectorDatabase, TheThumbnailIsStoredAndReplaced)
{
    const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
    ASSERT_OK(database->open(presetOptions(), path()));
    __KXImage* read = nullptr;
    EXPECT_EQ(database->readThumbnailImageCopy(read), kKXErrNotFound);
    KXImagePtr first = KXImageMake({0, 0, 8, 6}, 8, 3);
    ASSERT_OK(KXImageFillColor(first.get(), {1, 0, 0, 1}, 0, 2));
    ASSERT_OK(database->writeThumbnailImage(first.get()));
    // The second image differs from the first in size and colour, so neither an old size nor old
    // pixels would pass below.
    KXImagePtr second = KXImageMake({0, 0, 5, 4}, 8, 3);
    ASSERT_OK(KXImageFillColor(second.get(), {0, 0, 1, 1}, 0, 2));
    ASSERT_OK(database->writeThumbnailImage(second.get()));
    EXPECT_TRUE(database->hasThumbnailImage());
    ASSERT_OK(database->readThumbnailImageCopy(read));
    // The read hands over a reference, which the smart pointer takes over without adding one of
    // its own.
    const KXImagePtr image = KXAdoptC(read);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bounds(), (_KXRect {0, 0, 5, 4}));
    EXPECT_EQ(image->pixel<uint8_t>(2, 2)[2], 255);
    EXPECT_EQ(image->pixel<uint8_t>(2, 2)[0], 0);
}

TEST_F(VectorDatabase, RefusesWhatItCannotTake)
{
    // Each would read or write past what it points at: a chunk of no slots puts its first entry beyond its own block,
    // a missing key of a keyed database is copied from nowhere, and a query of another shape or type is read past its
    // end.
    KXCoreMLVectorDatabaseOptions noSlots = presetOptions();
    noSlots.vectorsPerChunk = 0;
    EXPECT_EQ(KXMakeShared<KXCoreMLVectorDatabase>()->open(noSlots, path("no slots.db")), kKXErrBadParam);
    // A backup numbered past what a count can hold is read by its first digits, not thrown out of the open.
    std::ofstream(path("Numbered.db"
                       "bac"
                       "123456789012345678901234567890"))
        << "x";
    // Thirty digits are more than 64 bits can hold; reading that number must not make the open
    // fail.
    EXPECT_OK(KXMakeShared<KXCoreMLVectorDatabase>()->open(presetOptions(), path("Numbered.db")));

    const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
    ASSERT_OK(database->open(presetOptions(), path()));
    ASSERT_OK(putEntries(*database, 0, 2));
    EXPECT_EQ(database->put(vectorOf(3), nullptr, kKeySize, nullptr, 0), kKXErrBadParam);
    EXPECT_EQ(database->size(), 2u);
    // Data of a length whose block size would wrap round to a small block, into which it would be copied.
    const std::string key = keyOf(4);
    // The length is 2^64 - 16. Adding the block's 32 bytes and rounding up to 16 would wrap round
    // to 16, so the length has to be refused before a block is taken or the 36 bytes at `key` are
    // read past their end.
    EXPECT_EQ(database->put(vectorOf(4), bytes(key), kKeySize, bytes(key), ~uint64_t(15)), kKXErrBadParam);
    std::vector<KXCoreMLVectorSearchResult> results;
    const KXCoreMLTensor shorter(KXCoreMLShape {1, kLength / 2}, kKXCoreMLTensorFloat32);
    EXPECT_EQ(database->searchCopy(shorter, 2, results), kKXErrBadParam);
    EXPECT_TRUE(results.empty());
}

TEST_F(VectorDatabase, VectorsOfWholeNumbersAreAsFarApartAsTheirValues)
{
    KXCoreMLVectorDatabaseOptions options = presetOptions();
    options.shape = KXCoreMLShape {1, 3};
    options.dataType = kKXCoreMLTensorInt32;
    const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
    ASSERT_OK(database->open(options, path()));
    const auto vector = [](int32_t a, int32_t b, int32_t c) {
        KXCoreMLTensor made(KXCoreMLShape {1, 3}, kKXCoreMLTensorInt32);
        made.data<int32_t>()[0] = a, made.data<int32_t>()[1] = b, made.data<int32_t>()[2] = c;
        return made;
    };
    ASSERT_OK(database->put(vector(0, 0, 9), bytes(keyOf(1)), kKeySize, nullptr, 0));
    ASSERT_OK(database->put(vector(5, -5, 0), bytes(keyOf(2)), kKeySize, nullptr, 0));
    ASSERT_OK(database->put(vector(1, 1, 1), bytes(keyOf(3)), kKeySize, nullptr, 0));
    std::vector<KXCoreMLVectorSearchResult> results;
    ASSERT_OK(database->searchCopy(vector(0, 0, 0), 3, results));
    // From the origin the sums of absolute differences are 3, 9 and 10 for keys 3, 1 and 2. A
    // straight-line distance would put key 2, at about 7.1, before key 1, and without absolute
    // values 5 and -5 would cancel to 0.
    EXPECT_EQ(keysOf(results), (std::vector<std::string> {keyOf(3), keyOf(1), keyOf(2)}));
}
