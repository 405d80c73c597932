#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Common/KXServices/ExploreService/Database/KXFeatureVectorDB.h"
#include "Common/KXServices/ExploreService/Database/KXFeatureVectorUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/System/KXSystemErrors.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <leveldb/db.h>
#include <thread>
#include <vector>

namespace {

KXCoreMLTensor vector512()
{
    KXCoreMLTensor tensor(KXCoreMLShape {1, 512}, kKXCoreMLTensorFloat32);
    for (int i = 0; i < 512; ++i)
        tensor.data<float>()[i] = float(i) * 0.5f;
    return tensor;
}

TEST(FeatureVectorStore, KeepsVectorsAndRefusesDamagedRecords)
{
    QTemporaryDir folder;
    const KXQtPath path(folder.path(), true);
    KXFeatureVectorDB store;
    KXCoreMLTensor out;
    EXPECT_EQ(store.get(QStringLiteral("g"), out), kKXErrDatabase);

    ASSERT_EQ(store.open(path), kKXNoError);
    EXPECT_FALSE(store.exists(QStringLiteral("g")));
    EXPECT_EQ(store.get(QStringLiteral("g"), out), kKXNoError);
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(store.put(QStringLiteral("g"), vector512()), kKXNoError);
    EXPECT_TRUE(store.exists(QStringLiteral("g")));
    ASSERT_EQ(store.get(QStringLiteral("g"), out), kKXNoError);
    ASSERT_EQ(out.shape().size(), 2);
    EXPECT_EQ(out.shape().data()[1], 512);
    EXPECT_EQ(std::memcmp(out.data(), vector512().data(), 512 * sizeof(float)), 0);
    // Opening it again, even elsewhere, fails and leaves the open database in place.
    QTemporaryDir elsewhere;
    EXPECT_EQ(store.open(KXQtPath(elsewhere.path(), true)), kKXErrFailed);
    EXPECT_TRUE(store.exists(QStringLiteral("g")));
    store.close();

    // Records whose counts disagree with their length or with each other.
    {
        leveldb::DB* raw = nullptr;
        ASSERT_TRUE(leveldb::DB::Open(leveldb::Options(), folder.path().toStdString(), &raw).ok());
        std::unique_ptr<leveldb::DB> db(raw);
        std::string good;
        ASSERT_TRUE(db->Get(leveldb::ReadOptions(), "g", &good).ok());
        std::string shortRecord = good.substr(0, good.size() - 4);
        std::string hugeRank = good;
        const int32_t rank = 1 << 20, shapeBytes = rank * 8;
        std::memcpy(hugeRank.data() + 16, &rank, 4);
        std::memcpy(hugeRank.data() + 12, &shapeBytes, 4);
        std::string wrongBytes = good;
        const uint64_t bytes = 4;
        std::memcpy(wrongBytes.data() + 24, &bytes, 8);
        wrongBytes.resize(32 + 16 + 4);
        // Two negative dimensions whose product is the element count that the data holds.
        std::string negative = good;
        const int64_t outer = -1, inner = -512;
        std::memcpy(negative.data() + 32, &outer, 8);
        std::memcpy(negative.data() + 40, &inner, 8);
        db->Put(leveldb::WriteOptions(), "negative", negative);
        // A negative rank whose counts wrap round to the record's length.
        std::string negativeRank = good.substr(0, 32);
        const uint32_t int64Type = kKXCoreMLTensorInt64, one = 1;
        const int32_t minusOne = -1, minusEight = -8;
        const uint64_t eight = 8;
        std::memcpy(negativeRank.data() + 4, &int64Type, 4);
        std::memcpy(negativeRank.data() + 8, &one, 4);
        std::memcpy(negativeRank.data() + 12, &minusEight, 4);
        std::memcpy(negativeRank.data() + 16, &minusOne, 4);
        std::memcpy(negativeRank.data() + 24, &eight, 8);
        db->Put(leveldb::WriteOptions(), "negative rank", negativeRank);
        db->Put(leveldb::WriteOptions(), "short", shortRecord);
        db->Put(leveldb::WriteOptions(), "rank", hugeRank);
        db->Put(leveldb::WriteOptions(), "bytes", wrongBytes);
        db->Put(leveldb::WriteOptions(), "tiny", "abc");
        // One byte for each dimension where eight were due: read with the bytes it lacks as zeros.
        db->Put(leveldb::WriteOptions(), "narrow", good.substr(0, 32 + 2 + 2048));
        // The dimensions are read as the rank places them, whatever the shape byte count says.
        std::string shapeCount = good;
        const int32_t zero = 0;
        std::memcpy(shapeCount.data() + 12, &zero, 4);
        db->Put(leveldb::WriteOptions(), "shape count", shapeCount);
    }
    ASSERT_EQ(store.open(path), kKXNoError);
    for (const char* key : {"short", "rank", "bytes", "tiny", "negative", "negative rank"}) {
        KXCoreMLTensor kept = vector512();
        EXPECT_EQ(store.get(QString::fromLatin1(key), kept), kKXErrUnknownType) << key;
        EXPECT_EQ(kept.shape().data()[1], 512) << "a refused record leaves the tensor alone";
    }
    KXCoreMLTensor counted;
    ASSERT_EQ(store.get(QStringLiteral("shape count"), counted), kKXNoError);
    EXPECT_EQ(counted.shape().size(), 2);
    KXCoreMLTensor narrow;
    ASSERT_EQ(store.get(QStringLiteral("narrow"), narrow), kKXNoError);
    ASSERT_EQ(narrow.shape().size(), 2);
    EXPECT_EQ(narrow.shape().data()[0], 1);
    EXPECT_EQ(narrow.shape().data()[1], 512);
    const auto* bytes = static_cast<const unsigned char*>(narrow.data());
    EXPECT_EQ(std::memcmp(bytes, vector512().data(), 2048 - 14), 0);
    EXPECT_EQ(std::count(bytes + 2048 - 14, bytes + 2048, 0), 14);

    // Whatever rank a tensor has, the store gives back what it took.
    std::vector<int64_t> dimensions(17, 1);
    dimensions.back() = 3;
    KXCoreMLTensor deep(KXCoreMLShape(dimensions.data(), int(dimensions.size())), kKXCoreMLTensorFloat32);
    for (int i = 0; i < 3; ++i)
        deep.data<float>()[i] = float(i) + 0.25f;
    ASSERT_EQ(store.put(QStringLiteral("deep"), deep), kKXNoError);
    KXCoreMLTensor deepRead;
    ASSERT_EQ(store.get(QStringLiteral("deep"), deepRead), kKXNoError);
    EXPECT_EQ(deepRead.shape().size(), 17);
    ASSERT_EQ(deepRead.byteCount(), 12u);
    EXPECT_EQ(std::memcmp(deepRead.data(), deep.data(), 12), 0);
}

// A vector that the disk refuses says why, and the vectors stored before read back, in this run and the next.
TEST(FeatureVectorStore, AVectorThatTheDiskRefusesSaysWhyAndKeepsTheOthers)
{
    struct Fault {
        const char* name;
        std::function<void(SmallDisk&)> inject;
        std::function<void(SmallDisk&)> undo;
        int status;
    };
    const Fault faults[] = {
        {"no byte free", [](SmallDisk& disk) { disk.fill(); }, [](SmallDisk& disk) { disk.freeUp(); },
         kKXSystemErrDiskFull},
        {"room for part of the vector", [](SmallDisk& disk) { disk.fill(1000); },
         [](SmallDisk& disk) { disk.freeUp(); }, kKXSystemErrDiskFull},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        SmallDisk disk(4 << 20);
        if (!disk.made())
            GTEST_SKIP() << "mounting a small disk takes root";
        const KXQtPath path(disk.filePath("vectors"), true);
        KXFeatureVectorDB store;
        ASSERT_EQ(store.open(path), kKXNoError);
        ASSERT_EQ(store.put(QStringLiteral("kept"), vector512()), kKXNoError);
        fault.inject(disk);
        EXPECT_EQ(store.put(QStringLiteral("refused"), vector512()), fault.status);
        KXCoreMLTensor kept;
        ASSERT_EQ(store.get(QStringLiteral("kept"), kept), kKXNoError);
        EXPECT_FALSE(kept.empty());
        store.close();

        fault.undo(disk);
        ASSERT_EQ(store.open(path), kKXNoError);
        KXCoreMLTensor again;
        ASSERT_EQ(store.get(QStringLiteral("kept"), again), kKXNoError);
        ASSERT_FALSE(again.empty());
        EXPECT_EQ(std::memcmp(again.data(), vector512().data(), 512 * sizeof(float)), 0);
        EXPECT_EQ(store.put(QStringLiteral("refused"), vector512()), kKXNoError);
        store.close();
    }
}

} // namespace

namespace {

TEST(FeatureVectorStore, VectorsAreLookedUpThroughTheCatalogServiceAndComputedByTheImageEncoder)
{
    KXCoreMLTensor vector(KXCoreMLShape {1, 4}, kKXCoreMLTensorFloat32);
    const void* before = vector.data();
    // Without the catalog service there is no guid to store a vector under.
    EXPECT_EQ(
        KXFeatureVectorUtils::lookupFeatureVector(
            KXExploreKey(std::string("PICT001"), KXExploreKey::kOriginExploreService), nullptr, nullptr, 0, vector),
        kKXErrNotReady);
    // Before the inference worker has been started the job is refused, not waited on for ever; the vector is left as
    // it was. The call runs on a thread of its own so that a wait for ever fails the test instead of hanging it.
    auto computed = std::make_shared<KXCoreMLTensor>(vector);
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> answered = answer->get_future();
    std::thread([computed, answer] {
        answer->set_value(KXFeatureVectorUtils::createFeatureVector(nullptr, nullptr, 0, *computed));
    }).detach();
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(answered.get(), kKXErrNotImplemented);
    EXPECT_EQ(computed->data(), before);
    EXPECT_EQ(CFStringToQString(KXFeatureVectorUtils::clipImageEncoderID()), "OpenClipImageEncoder");
}

} // namespace
