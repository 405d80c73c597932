/*
 * Checks the blob store's size arithmetic, its refusals, its generated names and that a copy keeps
 * its blobs after the original is cleared.
 */
#include "Common/KXCoreML/Features/KXCoreMLRemoteBlobStore.h"
#include "Tests/Support/TestSupport.h"

namespace {

TEST(RemoteBlobStore, NamesSizesAndSharing)
{
    // Every started group of three bytes takes four characters: 3 bytes give 4, 4 bytes give 8.
    // Negative sizes count as empty.
    for (const auto& [bytes, encoded] : {std::pair<int64_t, int64_t> {0, 0}, {-5, 0}, {1, 4}, {2, 4}, {3, 4}, {4, 8}})
        EXPECT_EQ(KXCoreMLRemoteBlobStore::encodedBase64Size(bytes), encoded) << bytes;
    EXPECT_EQ(KXCoreMLRemoteBlobStore::encodedBase64Size(4), QByteArray(4, 'x').toBase64().size());

    KXCoreMLRemoteBlobStore store;
    QByteArray data = "untouched";
    EXPECT_FALSE(store.load("a", data));
    EXPECT_EQ(data, "untouched");
    EXPECT_FALSE(store.store(QString(), "x"));
    EXPECT_TRUE(store.store("a", "first"));
    EXPECT_TRUE(store.store("a", "second"));
    EXPECT_EQ(store.blobCount(), 1);
    const QString first = store.store("12345");
    const QString second = store.store("12345");
    EXPECT_EQ(first.size(), 36);
    EXPECT_NE(first, second);
    // "second" replaced "first", so "a" counts 6 bytes, and each blob is padded to 8 characters
    // separately.
    EXPECT_EQ(store.totalBytes(), 6 + 5 + 5);
    EXPECT_EQ(store.totalEncodedBase64Bytes(), 8 + 8 + 8);

    const KXCoreMLRemoteBlobStore copy = store;
    store.clear();
    EXPECT_EQ(store.blobCount(), 0);
    EXPECT_EQ(store.totalBytes(), 0);
    ASSERT_TRUE(copy.load("a", data));
    EXPECT_EQ(data, "second");
}

} // namespace
