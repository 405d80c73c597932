/*
 * Checks how GPU memory is shared out when there is too little of it. Most tests set a budget of a
 * few equal textures, allocate past it, and then look at which textures still have an image, which
 * clients were asked to purge, or what the manager's counters say. Ages are set by hand instead of
 * waited for, and a test waits for its jobs where an image still in use would change the result.
 * Images that are given back go to a pool, which has rules of its own, and atlases cache tiles
 * that give way by age. Pressure clients must be gone before the device is shut down, since they
 * unregister from its manager.
 */
#include "Common/Config/KXConfig.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUImage.h"
#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUTextureAtlasManager.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Core/KXStopwatch.h"
#include "Tests/Common/KXCoreImage/GPU/GPUTestImages.h"

#include <QScopeGuard>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr int kSide = 128;
// Four 16-bit channels take 8 bytes a pixel, so a texture is 131072 bytes and eight of them make
// one mebibyte. The four-plane, 8-bit sources below are counted at this size too.
constexpr uint64_t kTextureBytes = kSide * kSide * 8;

KXGPUImageInfoParams imageOf(int width, int height)
{
    KXGPUImageInfoParams params;
    params.setSize(_KXVec3 {width, height, 0});
    params.setFormat(KXGPUFormat::R16G16B16A16_SFLOAT);
    return params;
}

// Eviction goes by this timestamp. A negative age puts it in the future: with -600 the texture
// stays young for the next ten minutes, however slow the test is.
void setAge(KXGPUTexture* texture, int seconds)
{
    texture->setTimestamp(KXStopwatch::Now() - std::chrono::nanoseconds(std::chrono::seconds(seconds)).count());
}

// A pressure client whose purge is a function of the test's. It registers its own address, so it
// has to stay where it was built. Without a function it reports that it can't purge, which keeps
// the empty function from being called.
struct Client : KXGPUTexturePressureClient {
    Client(int priority, std::function<void(uint64_t)> purge)
        : mPriority(priority)
        , mPurge(std::move(purge))
    {
        KXGPUDeviceMgr::defaultDevice()->memoryMgr()->registerTexturePressureClient(this);
    }
    // Unregistering in the destructor's body comes before the members are destroyed, so the
    // manager can't reach a function that is gone.
    ~Client() override { KXGPUDeviceMgr::defaultDevice()->memoryMgr()->unregisterTexturePressureClient(this); }

    int texturePressurePriority() const override { return mPriority; }
    const char* texturePressureClientName() const override { return nullptr; }
    bool canPurgeForTexturePressure() const override { return bool(mPurge); }
    void purgeForTexturePressure(uint64_t bytes) override { mPurge(bytes); }

    int mPriority;
    std::function<void(uint64_t)> mPurge;
};

/// A device with a budget of the test's choosing, whose images the real device makes.
class BudgetedDevice final : public KXGPUDevice {
public:
    BudgetedDevice(KXGPUDevice* real, uint64_t budget)
        : mReal(real)
        , mBudget(budget)
    {
    }

    uint64_t budgetBytes() const override { return mBudget; }
    int createImage(const KXGPUImageInfoParams& params, KXGPUImageInfo*& info) override
    {
        return mReal->createImage(params, info);
    }

    KXGPUDeviceType engineType() const override { return mReal->engineType(); }
    std::string name() const override { return "budgeted"; }
    uint32_t vendorId() const override { return 0; }
    uint32_t deviceId() const override { return 0; }
    std::string driverVersionStr() const override { return {}; }
    std::string vendorDriverVersionStr() const override { return {}; }
    uint64_t dedicatedVideoMemory() const override { return mBudget; }
    uint64_t dedicatedSystemMemory() const override { return 0; }
    uint64_t sharedSystemMemory() const override { return 0; }
    uint32_t maxTextureSize() const override { return mReal->maxTextureSize(); }
    bool supportsTexture(const KXGPUImageInfoParams& params) const override { return mReal->supportsTexture(params); }
    // The test drives a memory manager directly on this device, which takes images but no
    // contexts, queues or pipelines.
    int createContext(std::shared_ptr<KXGPUContext>&) override { return kKXErrNotImplemented; }
    int makeMainThreadContext(std::shared_ptr<KXGPUContext>&) override { return kKXErrNotImplemented; }
    int makeInpaintContext(std::shared_ptr<KXGPUContext>&) override { return kKXErrNotImplemented; }
    KXGPUPipelineCache* pipelineCache() override { return nullptr; }
    KXGPUTransferMgr* transferMgr() override { return nullptr; }
    std::unique_ptr<KXGPUPipeline> createPipelineInstance() override { return nullptr; }

protected:
    KXGPUQueue* computeQueue() override { return nullptr; }

private:
    // Not owned: the real device must outlive this one and the images made through it.
    KXGPUDevice* mReal;
    uint64_t mBudget;
};

/// Each test gets a new device, whose manager has counted nothing yet, and leaves none behind.
class Memory : public GPUTest {
protected:
    void SetUp() override
    {
        KXGPUDeviceMgr::shutdown();
        GPUTest::SetUp();
    }

    void TearDown() override
    {
        GPUTest::TearDown();
        KXGPUDeviceMgr::shutdown();
    }

    static KXGPUMemoryMgr& manager() { return *device()->memoryMgr(); }

    /// Leaves room for that many textures and half of another.
    static void limitTo(int textures)
    {
        // The share is a fraction of the device's budget, not a percentage. For four textures it
        // stands for 4.5 * 131072 = 589824 bytes; the spare half keeps the rounding of the float
        // from costing or adding a whole texture.
        device()->setMaxVRAMHintPercent(float((textures + 0.5) * kTextureBytes / double(device()->budgetBytes())));
    }

    Texture makeSource(__KXImage* pixels, int ageSeconds)
    {
        KXGPUTextureCreateParams params(pixels, KXRectToKXRectF(pixels->bounds()));
        params.setUsage(KXGPUTextureUsage::SourcePixels);
        Texture texture = makeTexture(context(), params);
        setAge(texture, ageSeconds);
        // A job in flight may still hold the image, and a held image is not evicted. Waiting here
        // makes it depend on age alone which source goes next.
        EXPECT_TRUE(waitForJobsReleased(device()));
        return texture;
    }

    // A 16-bit texture of four planes, so exactly one unit of the budget. The position doesn't
    // change its size; it only keeps atlas tiles from overlapping.
    Texture makeEmpty(float x = 0) { return makeTexture(context(), {{x, 0, kSide, kSide}, 16, 4}); }

    // Indices of the textures that still have an image, in ascending order, so that a test can
    // name the survivors by the order in which it made them.
    static std::vector<int> residents(const std::vector<Texture>& textures)
    {
        std::vector<int> indices;
        for (int index = 0; index < int(textures.size()); ++index) {
            if (textures[index]->hasAllocatedTexture())
                indices.push_back(index);
        }
        return indices;
    }
};

TEST_F(Memory, TheDefaultBudgetIsFourFifthsOfTheDevicesAndMayBeFilledExactly)
{
    const uint64_t budget = manager().memoryBudgetBytes();
    EXPECT_NEAR(double(budget) / double(device()->budgetBytes()), 0.8, 0.01);
    // The second argument can only shrink the budget. At 0.5, one byte more than half is over; a 2
    // does not enlarge it, and a 0 leaves it whole instead of taking it away.
    EXPECT_FALSE(manager().overBudgetForRequest(budget));
    EXPECT_FALSE(manager().overBudgetForRequest(budget, 0));
    EXPECT_TRUE(manager().overBudgetForRequest(budget + 1, 2));
    EXPECT_TRUE(manager().overBudgetForRequest(budget / 2 + 1, 0.5f));

    // With a texture allocated, adding the largest request to what is in use would wrap: 131072 +
    // UINT64_MAX is 131071 in 64 bits, which would seem to fit.
    const Texture texture = makeEmpty();
    EXPECT_TRUE(manager().overBudgetForRequest(UINT64_MAX));
}

// A start with the default parameters, whose share is 0, keeps the manager's own share, and so does one with a share
// below 0. Handed over, a 0 would leave no budget at all: a request for more than the whole device would be answered
// as fitting, and no pool purge, eviction or smaller tile would ever make room; a share below 0 would turn the budget
// into a negative number of bytes. A share that is given is handed over.
TEST_F(Memory, AStartWithoutAShareKeepsTheManagersOwnAndAGivenShareIsHandedOver)
{
    EXPECT_EQ(KXGPUDeviceMgrInitParams().maxVRAMHintPercent, 0);
    const struct {
        float given;
        float kept;
    } rows[] = {
        {0, KXGPUMemoryMgr::kDefaultMaxVRAMHintPercent},
        {-0.5f, KXGPUMemoryMgr::kDefaultMaxVRAMHintPercent},
        {0.25f, 0.25f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.given);
        // The share is handed over when the device starts, so each row needs a start of its own.
        KXGPUDeviceMgr::shutdown();
        KXGPUDeviceMgrInitParams params;
        params.product = kKXProductPriskLayers;
        params.maxVRAMHintPercent = row.given;
        ASSERT_OK(KXGPUDeviceMgr::initialize(params));
        EXPECT_EQ(manager().maxVRAMHintPercent(), row.kept);
        EXPECT_NEAR(double(manager().memoryBudgetBytes()) / double(device()->budgetBytes()), row.kept, 0.01);
        // Whatever share is kept, it is below 1, so a request as large as the device's own budget
        // has to be refused.
        EXPECT_TRUE(manager().overBudgetForRequest(device()->budgetBytes()));
    }
}

TEST_F(Memory, SourcesBeyondTheBudgetEvictTheOldestWhichComeBackUnchanged)
{
    limitTo(4);
    std::vector<KXImagePtr> images;
    std::vector<Texture> textures;
    const auto add = [&](int ageSeconds) {
        images.push_back(makeNoise({0, 0, kSide, kSide}, 8, 4));
        textures.push_back(makeSource(images.back(), ageSeconds));
    };
    // Four sources fill the budget without an eviction. Their ages are out of order, so evicting
    // by order of creation would give other survivors.
    for (const int age : {30, 50, 10, 40})
        add(age);
    // The fifth source pushes out index 1, the oldest at 50 seconds. The sixth then pushes out
    // index 3, at 40.
    add(5);
    EXPECT_THAT(residents(textures), ElementsAre(0, 2, 3, 4));
    add(6);
    EXPECT_THAT(residents(textures), ElementsAre(0, 2, 4, 5));
    // Twelve sources now share four places, so at least eight have lost their image and must be
    // uploaded again for the download.
    for (int more = 0; more < 6; ++more)
        add(3);

    for (size_t index = 0; index < textures.size(); ++index) {
        const KXImagePtr result = download(context(), textures[index]);
        EXPECT_EQ(largestDifference(viewOf(result), viewOf(images[index])), 0) << index;
        // Without this wait, the last download could still hold its image while the next source
        // comes back, and the peak checked below could rise above four textures.
        ASSERT_TRUE(waitForJobsReleased(device()));
    }
    EXPECT_EQ(manager().vramPeakBytes(), 4 * kTextureBytes);
}

TEST_F(Memory, SourcesThatAreYoungHeldOrTemporaryStayEvenOverBudget)
{
    limitTo(1);
    const KXImagePtr image = makeNoise({0, 0, kSide, kSide}, 8, 4);
    // Each of these three has just one reason to stay: this one its age, the next a reference to
    // its image, the last its temporary flag. The other two are a minute old and would otherwise
    // be the first to go.
    const Texture young = makeSource(image, -600);
    const Texture held = makeSource(image, 60);
    const std::shared_ptr<KXGPUImage> holder = held->gpuImage();
    const Texture temporary = makeSource(image, 60);
    temporary->setTemporary(true);

    // Making the fourth texture is what asks for room. Nothing can be evicted, so four textures
    // live on a budget of one and a half, and the allocation still succeeds.
    EXPECT_THAT(residents({young, held, temporary, makeEmpty()}), ElementsAre(0, 1, 2, 3));
}

TEST_F(Memory, ThreadsEvictAndDestroyEachOthersSourcesWhileTheyReadThem)
{
    limitTo(2);
    KXGPUContext* shared = context();
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([=, this] {
            // Each thread's image has its own height, from 128 down to 125. If a thread were given
            // another's pixels, the sizes would differ and the difference would be infinite.
            const KXImagePtr image = makeNoise({0, 0, kSide, kSide - thread}, 8, 4);
            Texture texture;
            for (int round = 0; round < 40; ++round) {
                // Every fourth round replaces the thread's source and lets go of the old one while
                // other threads evict. The rounds between read the same source again, which may
                // have lost its image meanwhile.
                if (round % 4 == 0)
                    texture = makeSource(image, 60);
                const KXImagePtr result = download(shared, texture);
                EXPECT_EQ(largestDifference(viewOf(result), viewOf(image)), 0);
            }
        });
    }
    // Clearing the vector joins the threads, and with them go their sources. Only the jobs can
    // then still hold images, so the count must be zero once those are released.
    threads.clear();
    ASSERT_TRUE(waitForJobsReleased(device()));
    EXPECT_EQ(manager().vramInUseBytes(), 0u);
}

// An allocation on another thread that needs room right after the owner completed its texture: the eviction waits
// for the owner to take the image, so the owner never finds its texture completed with no image.
TEST_F(Memory, AnEvictionBetweenCompletingAndTakingTheImageWaitsForTheOwner)
{
    limitTo(1);
    const KXImagePtr image = makeNoise({0, 0, kSide, kSide}, 8, 4);
    const Texture source = makeSource(image, 60);
    ASSERT_TRUE(source->hasAllocatedTexture());

    // The hook and the thread it starts capture nothing, so they share their state with the test
    // through statics.
    static KXGPUContext* shared = nullptr;
    static KXGPUTexture* owned = nullptr;
    static Texture allocated;
    static std::jthread allocating;
    shared = context();
    owned = source;
    KXGPUTexture::sAfterCompletionHook = [](KXGPUTexture* texture) {
        // The exchange clears the pointer on the first call, so later completions, such as that of
        // the texture allocated on the other thread, don't start a second thread.
        if (texture != std::exchange(owned, nullptr))
            return;
        allocating = std::jthread([] { allocated = makeTexture(shared, {{0, 0, kSide, kSide}, 16, 4}); });
        // Long enough for the allocation to reach the eviction of this texture.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    // Runs on a failed assertion too. Assigning an empty thread joins the old one, which must come
    // before the texture it writes is released; a static texture left behind would outlive the
    // device.
    const auto unhook = qScopeGuard([] {
        KXGPUTexture::sAfterCompletionHook = nullptr;
        allocating = {};
        allocated = {};
    });

    std::shared_ptr<KXGPUImage> taken;
    EXPECT_EQ(source->acquireGPUImage(context(), taken), kKXNoError);
    ASSERT_TRUE(taken);
    EXPECT_EQ(owned, nullptr) << "the other thread allocated between completing and taking";
    // The other thread writes the allocated texture, so it has to end before that is read.
    allocating.join();
    EXPECT_TRUE(allocated && allocated->hasAllocatedTexture());
    taken.reset();
    const KXImagePtr result = download(context(), source);
    EXPECT_EQ(largestDifference(viewOf(result), viewOf(image)), 0);
}

TEST_F(Memory, ThePoolLendsOnlyMatchingImagesOldestFirstAndKeepsYoungOnesWithinTheThreshold)
{
    KXGPUImageInfo* first = nullptr;
    KXGPUImageInfo* second = nullptr;
    KXGPUImageInfo* info = nullptr;
    ASSERT_OK(manager().checkoutTexture(imageOf(kSide, kSide), first));
    ASSERT_OK(manager().checkoutTexture(imageOf(kSide, kSide), second));
    // Released in the opposite order of their checkout, so the second image has been in the pool
    // longer and must be lent first.
    ASSERT_OK(manager().releaseTextureUse(second));
    ASSERT_OK(manager().releaseTextureUse(first));

    ASSERT_OK(manager().checkoutTexture(imageOf(kSide, kSide), info));
    EXPECT_EQ(info, second);

    // The image in the pool has as many pixels, but it is too young to be purged for its age, and what is allocated
    // is within the threshold: it stays, though the request then goes over.
    limitTo(2);
    first->setLastUseTime(KXStopwatch::ClockMilliseconds());
    // 256 by 64 pixels take as many bytes as 128 by 128, but the pool matches on shape and not on
    // size, so this is a third miss beside the one hit.
    ASSERT_OK(manager().checkoutTexture(imageOf(2 * kSide, kSide / 2), info));
    EXPECT_EQ(info->width(), 2u * kSide);
    EXPECT_EQ(manager().vramAllocatedBytes(), 3 * kTextureBytes);
    EXPECT_THAT(manager().dumpExternal(), HasSubstr("(Hits:1 Misses:3)"));

    // Over the threshold, idle images of any age give way.
    first->setLastUseTime(KXStopwatch::ClockMilliseconds());
    KXGPUImageInfo* third = nullptr;
    // The pooled image is given up before the new one is made: three textures less one plus one
    // leaves three, and the peak doesn't move.
    ASSERT_OK(manager().checkoutTexture(imageOf(kSide / 2, 2 * kSide), third));
    EXPECT_EQ(manager().vramAllocatedBytes(), 3 * kTextureBytes);
    EXPECT_EQ(manager().vramPeakBytes(), 3 * kTextureBytes);
    EXPECT_THAT(manager().dumpExternal(), HasSubstr("(Hits:1 Misses:4)"));

    manager().setImageReuseEnabled(false);
    ASSERT_OK(manager().releaseTextureUse(info));
    ASSERT_OK(manager().releaseTextureUse(third));
    // With reuse off, both released images are freed at once instead of pooled. The texture that
    // remains is the second image, which was lent again above and is still checked out.
    EXPECT_EQ(manager().vramAllocatedBytes(), kTextureBytes);
}

// The pool's threshold counts whole mebibytes of the budget: of a budget of 1.5 MiB, the pool may keep 1 MiB.
TEST_F(Memory, ThePoolKeepsYoungImagesWithinTheWholeMebibytesOfTheBudget)
{
    // Ten textures are 1.25 MiB. That is within a budget of 3 MiB, where all ten stay, and within
    // 1.5 MiB as well, but above its one whole mebibyte, so there the pool is emptied.
    for (const auto& [budget, kept] : {std::pair {uint64_t {3} << 20, 10}, std::pair {uint64_t {3} << 19, 0}}) {
        BudgetedDevice budgeted(device(), budget);
        // Hides the fixture's function of the same name: in this loop, the manager is the one on
        // the budgeted device. It is declared after that device and so is destroyed before it.
        KXGPUMemoryMgr manager(&budgeted);
        ASSERT_OK(manager.initialize());
        manager.setMaxVRAMHintPercent(1);
        std::vector<KXGPUImageInfo*> pooled(10);
        for (KXGPUImageInfo*& info : pooled)
            ASSERT_OK(manager.checkoutTexture(imageOf(kSide, kSide), info));
        for (KXGPUImageInfo* info : pooled)
            ASSERT_OK(manager.releaseTextureUse(info));
        ASSERT_EQ(manager.vramAllocatedBytes(), 10 * kTextureBytes);

        // The ten images are too young to go for their age; only a pool over its threshold gives them up.
        for (KXGPUImageInfo* info : pooled)
            info->setLastUseTime(KXStopwatch::ClockMilliseconds());
        KXGPUImageInfo* info = nullptr;
        // None of the pooled images has this shape, so the manager has to allocate and looks at
        // the pool first. The new image is a quarter of a texture, 64 * 64 * 8 = 32768 bytes.
        ASSERT_OK(manager.checkoutTexture(imageOf(kSide / 2, kSide / 2), info));
        EXPECT_EQ(manager.vramAllocatedBytes(), kept * kTextureBytes + kTextureBytes / 4) << budget;
        ASSERT_OK(manager.releaseTextureUse(info));
    }
}

TEST_F(Memory, ClientsAreAskedByPriorityUntilTheRequestFits)
{
    limitTo(1);
    // Declared before the clients, like the list below, because their purges refer to both.
    Texture cached = makeEmpty();
    std::vector<int> asked;
    const Client spared(50, [&](uint64_t) { asked.push_back(50); });
    const Client giving(20, [&](uint64_t) {
        asked.push_back(20);
        cached.reset();
    });
    const Client unhelpful(10, [&](uint64_t) { asked.push_back(10); });
    const Client unable(5, nullptr);

    const Texture next = makeEmpty();
    // The clients registered from the highest priority to the lowest but are asked from the lowest
    // up. The one at 5 can't purge and is passed over, the one at 10 frees nothing, and the one at
    // 20 makes enough room to spare the one at 50.
    EXPECT_THAT(asked, ElementsAre(10, 20));
    EXPECT_EQ(manager().vramPeakBytes(), kTextureBytes);
}

/// A client that notes when it has gone, after it has left the memory manager's list.
struct Fragile final : KXGPUTexturePressureClient {
    Fragile()
    {
        const std::lock_guard lock(sMutex);
        sGone.erase(this); // A new client may take the place of one that has gone.
        KXGPUDeviceMgr::defaultDevice()->memoryMgr()->registerTexturePressureClient(this);
    }
    ~Fragile() override
    {
        KXGPUDeviceMgr::defaultDevice()->memoryMgr()->unregisterTexturePressureClient(this);
        // Noted only after unregistering has returned. Until then the manager may still ask this
        // client, and that must not count as a call to one that is gone.
        const std::lock_guard lock(sMutex);
        sGone.insert(this);
    }

    int texturePressurePriority() const override { return 20; }
    const char* texturePressureClientName() const override { return "fragile"; }
    bool canPurgeForTexturePressure() const override
    {
        const std::lock_guard lock(sMutex);
        sAskedWhenGone = sAskedWhenGone || sGone.contains(this);
        return false;
    }
    void purgeForTexturePressure(uint64_t) override {}

    // Static, because the record of which clients have gone must outlive them. The mutex is needed
    // as a client may be destroyed on one thread while another is collecting.
    static inline std::mutex sMutex;
    static inline std::set<const void*> sGone;
    static inline bool sAskedWhenGone = false;
};

// A collection asks only the clients that are still there: one that an earlier client's purge does away with, here
// or on another thread, is never called.
TEST_F(Memory, ACollectionRefusesToAskAClientThatIsGone)
{
    const struct {
        const char* name;
        bool onAnotherThread;
    } rows[] = {
        {"destroyed by an earlier purge", false},
        {"destroyed on another thread during the collection", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        limitTo(1);
        manager().purgeFreePool(); // The last row's images would otherwise serve this one's without a collection.
        Texture cached = makeEmpty();
        // Built in place, since the client registers its address and couldn't be moved afterwards.
        std::optional<Fragile> fragile(std::in_place);
        std::jthread remover;
        std::atomic<bool> removed = false;
        // Its priority of 10 puts it before the fragile client's 20, so that one disappears after
        // the collection has begun and before its own turn.
        const Client first(10, [&](uint64_t) {
            if (!row.onAnotherThread) {
                fragile.reset();
                return;
            }
            remover = std::jthread([&] {
                fragile.reset();
                removed = true;
            });
            // The removal waits for the collection; it has no reason to take this long otherwise.
            (void)waitUntil([&] { return removed.load(); }, std::chrono::milliseconds(300));
        });
        const Texture next = makeEmpty(1);
        // The other thread resets the optional, so it has to end before that is looked at.
        if (remover.joinable())
            remover.join();
        EXPECT_FALSE(fragile);
        EXPECT_FALSE(Fragile::sAskedWhenGone);
        // Cleared so that a failure in one row doesn't also fail the next.
        Fragile::sAskedWhenGone = false;
    }
}

TEST_F(Memory, RequestsOfOtherThreadsAreMergedIntoOneOnTheMainThread)
{
    limitTo(1);
    std::vector<uint64_t> requests;
    const Client client(1, [&, mainThread = std::this_thread::get_id()](uint64_t bytes) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        requests.push_back(bytes / kTextureBytes);
    });
    // Joined at once, so all three signals are in before the main thread gets to handle one.
    std::jthread([] {
        for (const int textures : {10, 30, 20})
            manager().signalProjectedTexturePressure(textures * kTextureBytes, 1);
    }).join();

    EXPECT_TRUE(requests.empty());
    ASSERT_TRUE(waitUntil([&] { return !requests.empty(); }));
    // The merged request is the largest of the three, neither their sum of 60 nor the last one's
    // 20.
    EXPECT_THAT(requests, ElementsAre(30));
}

TEST_F(Memory, ReportsListUsagesAndTraceOnlyChanges)
{
    const auto setTracing = [](bool on) {
        EXPECT_OK(KXConfig::sharedInstance()->setValueBool("core_tex_manager", "enable_tex_manager_tracing", on));
        KXConfig::sharedInstance()->broadcastConfigChange();
    };
    const KXGPUMemoryUsageSnapshot before = manager().captureMemoryUsageSnapshot(0, 0);
    const KXImagePtr image = makeNoise({0, 0, kSide, kSide}, 8, 4);
    std::vector<Texture> sources;
    for (int count = 0; count < 40; ++count)
        sources.push_back(makeSource(image, 0));
    // Forty sources of 131072 bytes make the 5.000MB that the texts below expect. The second
    // argument comes back as the scale.
    const KXGPUMemoryUsageSnapshot after = manager().captureMemoryUsageSnapshot(1 << 20, 1.5f);

    EXPECT_THAT(KXGPUMemoryMgr::formatMemoryUsageSnapshot(after),
                HasSubstr("scale:1.50 alloc:5.000MB inUse:5.000MB live:5.000MB(40) usage: BasePixels 0.000MB(0), "));
    // The change runs from the second snapshot back to the first in time: handed over as later,
    // then earlier, they give a loss of 40 textures.
    EXPECT_THAT(KXGPUMemoryMgr::formatMemoryUsageDelta(after, before), HasSubstr("SourcePixels -5.000MB(-40), "));
    // Of the 40 sources, the dump leaves out 8 and gives them as a sum: 8 * 131072 bytes are
    // 1.000MB.
    EXPECT_THAT(manager().dumpExternalDetailed(), HasSubstr("cpu:1 raw:0\n      omitted:8 1.000MB\n"));

    setTracing(true);
    const auto stopTracing = qScopeGuard([&] { setTracing(false); });
    const LogCapture log;
    // The first event reports all 40 as new, and the second finds the same numbers and writes
    // nothing. Dropping eight sources then gives the second line. A null owner is written as a
    // placeholder, a null detail as empty text.
    manager().traceTextureUsageDeltaEvent(KXGPUTextureUsage::SourcePixels, "first", nullptr, "d");
    manager().traceTextureUsageDeltaEvent(KXGPUTextureUsage::SourcePixels, "unchanged", nullptr, "d");
    sources.resize(32);
    manager().traceTextureUsageDeltaEvent(KXGPUTextureUsage::SourcePixels, "last", "test", nullptr);
    EXPECT_EQ(log.text(),
              "KXGPUMemoryMgr::usage first owner:<owner> detail:d SourcePixels +5.000MB +40 -> 5.000MB(40)\n"
              "KXGPUMemoryMgr::usage last owner:test detail: SourcePixels -1.000MB -8 -> 4.000MB(32)\n");
}

TEST_F(Memory, AnAtlasKeepsItsTilesApartAndGivesUpTheOldest)
{
    KXGPUTextureAtlasManager* atlases = KXGPUTextureAtlasManager::shared();
    KXSharedPtrCpp<KXGPUTextureAtlas> atlas;
    ASSERT_OK(atlases->createAtlasForImage(nullptr, context(), atlas.outRef()));
    const auto tilePositions = [&] {
        std::set<int> positions;
        for (const KXGPUTextureAtlasEntry& entry : *atlas)
            positions.insert(int(entry.texture()->extent().x));
        return positions;
    };

    // Tiles are 128 wide, so the one at 200 overlaps the one already at 128 and is left out,
    // though adding it reports success. Adding each tile twice shows that a repeat isn't counted
    // again.
    for (const auto& [x, age] : {std::pair(0, 20), {128, 40}, {200, 1}, {256, -600}, {384, 30}}) {
        const Texture tile = makeEmpty(float(x));
        setAge(tile, age);
        ASSERT_OK(atlas->addTexture(tile));
        ASSERT_OK(atlas->addTexture(tile));
    }
    EXPECT_THAT(tilePositions(), ElementsAre(0, 128, 256, 384));
    EXPECT_EQ(manager().textureUsageCount(KXGPUTextureUsage::PreviewAtlas), 4u);

    // The atlases' share of this budget is a little over two tiles.
    limitTo(15);
    // On the main thread the signal takes effect before it returns. The two oldest tiles go, at
    // 128 with 40 seconds and at 384 with 30.
    manager().signalProjectedTexturePressure(15 * kTextureBytes, 1);
    EXPECT_THAT(tilePositions(), ElementsAre(0, 256));
    // The two tiles left fit the share, so pruning goes by age: the one at 0 is 20 seconds old and
    // goes, while the one at 256 has a time in the future.
    ASSERT_OK(atlases->prune());
    EXPECT_THAT(tilePositions(), ElementsAre(256));
}

// What an atlas can't cache it answers without caching: a null tile, like an overlapping one, is left out with 0,
// and a tile that is not there can't be removed.
TEST_F(Memory, AnAtlasRefusesWhatItCannotTake)
{
    KXSharedPtrCpp<KXGPUTextureAtlas> atlas;
    ASSERT_OK(KXGPUTextureAtlasManager::shared()->createAtlasForImage(nullptr, context(), atlas.outRef()));
    const Texture cached = makeEmpty();
    ASSERT_OK(atlas->addTexture(cached));
    // It lies clear of the cached tile, which ends at 128, so its removal is refused because it
    // was never added and not because of an overlap.
    const Texture stranger = makeEmpty(float(2 * kSide));
    const struct {
        const char* what;
        std::function<int()> call;
        int code;
    } rows[] = {
        {"a null tile added", [&] { return atlas->addTexture(nullptr); }, kKXNoError},
        {"a null tile removed", [&] { return atlas->removeTexture(nullptr); }, kKXErrUnexpected},
        {"a tile not cached removed", [&] { return atlas->removeTexture(stranger); }, kKXErrUnexpected},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.call(), row.code) << row.what;
        EXPECT_EQ(atlas->tileCount(), 1u) << row.what;
    }
}

// Atlas tiles are images of a device: they go with it, and atlases made after a restart live on the new one.
TEST_F(Memory, AtlasTilesGoWithTheirDevice)
{
    KXGPUTextureAtlasManager* atlases = KXGPUTextureAtlasManager::shared();
    const auto addTile = [&] {
        // A context of its own, released on return, so that the test keeps neither context nor
        // atlas across the shutdown. An assertion that fails in here leaves only the lambda.
        std::shared_ptr<KXGPUContext> own;
        ASSERT_OK(device()->createContext(own));
        KXSharedPtrCpp<KXGPUTextureAtlas> atlas;
        ASSERT_OK(atlases->createAtlasForImage(nullptr, own.get(), atlas.outRef()));
        const Texture tile = makeTexture(own.get(), {{0, 0, kSide, kSide}, 16, 4});
        ASSERT_OK(atlas->addTexture(tile));
        EXPECT_TRUE(waitForJobsReleased(device()));
    };
    addTile();
    {
        const LogCapture log;
        KXGPUDeviceMgr::shutdown();
        // An empty log means that the shutdown had nothing to report about tiles left on the
        // device.
        EXPECT_EQ(log.text(), "");
    }
    ASSERT_OK(startGPU());
    addTile();
    // A budget of half a texture forces the purge to go through the atlases that are still known,
    // which must work although the first tile's device is gone.
    limitTo(0);
    manager().signalProjectedTexturePressure(kTextureBytes, 1);
    EXPECT_OK(atlases->prune());
}

} // namespace
