#include "Common/Config/KXConfig.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUImageInfo.h"
#include "Common/KXCoreImage/GPU/KXGPUSamplerDesc.h"
#include "Common/KXCoreImage/Vulkan/KXVKBufferInfo.h"
#include "Common/KXCoreImage/Vulkan/KXVKCmdBuffer.h"
#include "Common/KXCoreImage/Vulkan/KXVKContext.h"
#include "Common/KXCoreImage/Vulkan/KXVKImage.h"
#include "Common/KXCoreImage/Vulkan/KXVKInstance.h"
#include "Common/KXCoreImage/Vulkan/KXVKPipelineCache.h"
#include "Common/KXCoreImage/Vulkan/KXVKSampler.h"
#include "Common/KXCoreImage/Vulkan/KXVKSemaphore.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Common/KXCoreImage/Vulkan/VulkanTest.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest-spi.h>

#include <cstring>
#include <memory>
#include <thread>

using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

class VulkanDevice : public VulkanTest {
protected:
    static std::shared_ptr<KXGPUContext> newContext()
    {
        std::shared_ptr<KXGPUContext> context;
        EXPECT_OK(device()->createContext(context));
        return context;
    }

    /// Queues `count` draws that each add 1, and returns the texture that the last one writes.
    static Texture submitChain(KXGPUContext* context, KXGPUTexture* source, int side, int count)
    {
        Texture latest = KXRetain(source);
        for (int draw = 0; draw < count; ++draw) {
            const Texture next = makeTexture(context, side, side);
            EXPECT_OK(submit(context, {.source = latest, .target = next, .addend = 1}));
            latest = next;
        }
        return latest;
    }

    static void expectWorking()
    {
        const auto context = newContext();
        const Texture source = makeTexture(context.get(), 1, 1, {1});
        EXPECT_THAT(readBack(context.get(), submitChain(context.get(), source, 1, 2).get()), ElementsAre(3));
    }

    static QString cacheFilePath()
    {
        QString name;
        device()->pipelineCache()->cacheFileName(name);
        return KXVKInstance::sharedInstance()->cacheFolderPath().appended(name).toString();
    }
};

} // namespace

TEST_F(VulkanDevice, AValidationErrorFailsTheTestAndHazardsAreChecked)
{
    const auto writeTwiceWithoutBarrier = [] {
        const auto context = newContext();
        const Texture texture = makeTexture(context.get(), 2, 2);
        context->runSingleCommand("hazard", [&](KXGPUCmdBuffer& cmdBuffer) {
            auto& image = static_cast<KXVKImage&>(*texture->gpuImage());
            image.clearColor(KXVKCommands(cmdBuffer.nativeCmdBuffer()), {});
            return image.clearColor(KXVKCommands(cmdBuffer.nativeCmdBuffer()), {});
        });
    };
    EXPECT_NONFATAL_FAILURE(writeTwiceWithoutBarrier(), "SYNC-HAZARD-WRITE-AFTER-WRITE");
}

TEST_F(VulkanDevice, ThreadsShareTheDeviceAContextAndASource)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 15;
    KXGPUContext* shared = context();
    const Texture source = makeTexture(shared, 1, 1, {100});

    std::vector<std::jthread> threads;
    for (int index = 0; index < kThreads; ++index) {
        threads.emplace_back([&, index] {
            for (int round = 0; round < kRounds; ++round) {
                const auto own = index % 3 == 0 ? newContext() : nullptr;
                KXGPUContext* context = own ? own.get() : shared;
                const Texture result = submitChain(context, source, 8, index + 1);
                EXPECT_THAT(readBack(context, source), ElementsAre(100));
                EXPECT_THAT(readBack(context, result), Each(101 + index));
            }
        });
    }
}

// Threads that run single commands on one context take its timeline values and submit them in one order: a value
// signalled after a greater one is an error, and a wait on it might never end.
TEST_F(VulkanDevice, SingleCommandsOfThreadsSignalTheirContextInOrder)
{
    KXGPUContext* shared = context();
    std::vector<std::jthread> threads;
    for (int index = 0; index < 4; ++index) {
        threads.emplace_back([shared] {
            for (int round = 0; round < 200; ++round)
                EXPECT_OK(shared->runSingleCommand("nothing", [](KXGPUCmdBuffer&) { return kKXNoError; }));
        });
    }
}

// The context is let go while its chain of passes is still queued. Each command buffer holds its context, so the
// context's command pools stay until the last buffer recorded from them is done; without that hold the pools are
// destroyed under buffers still pending, which the validation layer reports.
TEST_F(VulkanDevice, AContextLetGoWithWorkQueuedStaysUntilItsWorkIsDoneAndTheDeviceStartsAgain)
{
    std::weak_ptr<KXGPUContext> dropped;
    {
        const auto context = newContext();
        const Texture source = makeTexture(context.get(), 1, 1, {1});
        submitChain(context.get(), source, 1024, 8);
        dropped = context;
    }
    // The validation layer reports whatever is still running, or not destroyed, when the device goes.
    const LogCapture log;
    KXGPUDeviceMgr::shutdown();
    EXPECT_TRUE(dropped.expired());
    EXPECT_EQ(device(), nullptr);
    EXPECT_EQ(log.text(), "");
    // With its instance gone there are no devices to load.
    EXPECT_EQ(KXVKInstance::sharedInstance()->loadDevices(VK_NULL_HANDLE), kKXErrBadData);

    ASSERT_OK(startGPU());
    expectWorking();
}

// A start while the engine runs leaves it as it is: starting again would load every device a second time, and
// each GPU would be listed twice, once with a device that nothing uses.
TEST_F(VulkanDevice, AStartWhileRunningKeepsItsDevices)
{
    KXGPUDevice* const running = device();
    const std::vector<KXGPUDevice*> devices = KXGPUDeviceMgr::devices(KXGPUDeviceType::Vulkan);
    ASSERT_OK(KXGPUDeviceMgr::initialize({.product = kKXProductPriskLayers}));
    EXPECT_EQ(device(), running);
    EXPECT_EQ(KXGPUDeviceMgr::devices(KXGPUDeviceType::Vulkan), devices);
    expectWorking();
}

// The caches lie in the named product's support folder: a start that names no product fails before the engine starts,
// and says so to its failure callback once.
TEST_F(VulkanDevice, AStartWithoutAProductFails)
{
    KXGPUDeviceMgr::shutdown();
    std::vector<int> failures;
    KXGPUDeviceMgrInitParams params;
    params.failureCallback = [&](int value) { failures.push_back(value); };
    EXPECT_EQ(KXGPUDeviceMgr::initialize(params), kKXErrBadParam);
    EXPECT_EQ(failures, std::vector<int> {0});
    EXPECT_EQ(device(), nullptr);

    ASSERT_OK(startGPU());
    expectWorking();
}

// The instance is never torn down at exit: a process that ends with its GPU still running would have it destroyed
// under live devices, with the driver perhaps unloaded already, and abort.
TEST_F(VulkanDevice, AProcessThatEndsWithItsGPURunningExitsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            expectWorking();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// Validation asked for on a machine without its layer is logged, and the device starts unchecked.
TEST_F(VulkanDevice, ValidationWithoutItsLayerIsLoggedAndTheDeviceStarts)
{
    KXGPUDeviceMgr::shutdown();
    const QTemporaryDir noLayers;
    const QByteArray layerPath = qgetenv("VK_LAYER_PATH");
    qputenv("VK_LAYER_PATH", QFile::encodeName(noLayers.path()));
    int status = kKXErrUnexpected;
    std::string logged;
    {
        const LogCapture log;
        status = startGPU(true);
        logged = log.text();
    }
    if (layerPath.isNull())
        qunsetenv("VK_LAYER_PATH");
    else
        qputenv("VK_LAYER_PATH", layerPath);
    ASSERT_OK(status);
    EXPECT_THAT(logged, testing::ContainsRegex("Event \\(?1006\\)?.* of [^\\n]*KXVKInstance"));
    expectWorking();

    KXGPUDeviceMgr::shutdown();
    ASSERT_OK(startGPU());
    expectWorking();
}

TEST_F(VulkanDevice, ThePipelineCacheIsSavedAndADamagedFileIsIgnored)
{
    const QString path = cacheFilePath();
    EXPECT_THAT(QFileInfo(path).fileName().toStdString(),
                testing::MatchesRegex("v-cache-[^ ]+-[0-9a-f]+-[0-9a-f]+-.+"));
    KXGPUDeviceMgr::shutdown();
    const QByteArray saved = readFile(path);
    const QByteArray header = QByteArray::fromHex("dead123400000001");
    ASSERT_TRUE(saved.startsWith(header));

    QByteArray foreign = header;
    QDataStream block(&foreign, QIODevice::Append);
    block << qCompress(QByteArray(500, 'x'));
    const QByteArray versions[] = {saved, {}, "nonsense", saved.chopped(5), header + "\x7f\xff\xff\xf0", foreign};
    const QString stale = path + "0";
    const QString otherAdapter = QFileInfo(path).dir().filePath("v-cache-Other-1-2-3");
    for (const QByteArray& version : versions) {
        for (const QString& file : {path, stale, otherAdapter})
            writeFile(file, version);
        ASSERT_OK(startGPU());
        expectWorking();
        KXGPUDeviceMgr::shutdown();
        EXPECT_EQ(qUncompress(readFile(path).mid(12)).left(32), qUncompress(saved.mid(12)).left(32));
        EXPECT_FALSE(QFile::exists(stale));
        EXPECT_TRUE(QFile::exists(otherAdapter));
    }
}

// A cache without a device names its file with empty texts and zero ids, and goes without touching a device.
TEST(VulkanPipelineCache, WithoutADeviceNamesItsFileWithEmptyTextsAndZeroIds)
{
    auto cache = std::make_unique<KXVKPipelineCache>(nullptr);
    QString name;
    QString prefix;
    cache->cacheFileName(name);
    cache->cacheFilePrefix(prefix);
    EXPECT_EQ(name, "v-cache--0-0-");
    EXPECT_EQ(prefix, "v-cache--0-0");
    EXPECT_EQ(cache->nativePipelineCache(), VK_NULL_HANDLE);
    cache.reset();
}

TEST_F(VulkanDevice, AFailedCacheSaveStillStopsTheQueues)
{
    const QString path = cacheFilePath();
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path + "/in the way"));
    EXPECT_NE(vulkanDevice()->shutdown(), kKXNoError);
    EXPECT_EQ(vulkanDevice()->graphicsQueue(), nullptr);
    QDir(path).removeRecursively();
    KXGPUDeviceMgr::shutdown();
}

TEST_F(VulkanDevice, ARefusedAllocationIsReportedAndPassedOn)
{
    const LogCapture log;
    KXGPUImageInfoParams params;
    params.setFormat(KXGPUFormat::R16_SFLOAT);
    params.setSize(_KXVec3 {64, 64, 0});
    KXSharedPtrCpp<KXGPUImageInfo> info;
    std::shared_ptr<KXGPUBufferInfo> buffer;

    vulkanDevice()->setAllocationLimit(0);
    EXPECT_EQ(device()->createImage(params, info.outRef()), VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_EQ(device()->createUploadBuffer(64, true, buffer), VK_ERROR_OUT_OF_DEVICE_MEMORY);
    vulkanDevice()->setAllocationLimit(VK_WHOLE_SIZE);
    EXPECT_FALSE(info || buffer);
    EXPECT_THAT(log.text(), HasSubstr("Event (-2) VK_ERROR_OUT_OF_DEVICE_MEMORY on line"));
    EXPECT_OK(device()->createImage(params, info.outRef()));

    const int tooLong = int(device()->maxTextureSize()) + 1;
    for (_KXVec3 size : {_KXVec3 {0, 4, 0}, _KXVec3 {4, tooLong, 0}, _KXVec3 {4, 4, -1}}) {
        params.setSize(size);
        EXPECT_EQ(device()->createImage(params, info.outRef()), kKXErrUnsupported);
    }
}

// A buffer of no bytes is refused by the allocator, as any refused buffer: the factories hand out nothing, and the
// buffer factory itself a buffer info without storage.
TEST_F(VulkanDevice, ABufferOfNoBytesIsRefused)
{
    const LogCapture log;
    const struct {
        const char* what;
        std::function<int(std::shared_ptr<KXGPUBufferInfo>&)> create;
    } factories[] = {
        {"upload", [](auto& out) { return device()->createUploadBuffer(0, false, out); }},
        {"download", [](auto& out) { return device()->createDownloadBuffer(0, true, out); }},
        {"vertex", [](auto& out) { return device()->createDeviceBufferVertex(0, out); }},
        {"index", [](auto& out) { return device()->createDeviceBufferIndex(0, out); }},
        {"uniform", [](auto& out) { return device()->createDeviceBufferUniform(0, out); }},
    };
    for (const auto& factory : factories) {
        std::shared_ptr<KXGPUBufferInfo> buffer;
        EXPECT_EQ(factory.create(buffer), VK_ERROR_INITIALIZATION_FAILED) << factory.what;
        EXPECT_FALSE(buffer) << factory.what;
    }
    std::shared_ptr<KXVKBufferInfo> buffer;
    EXPECT_EQ(vulkanDevice()->createBuffer(0, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, 6, nullptr, "empty", buffer),
              VK_ERROR_INITIALIZATION_FAILED);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->nativeBuffer(), nullptr);
    EXPECT_THAT(log.text(), HasSubstr("VK_ERROR_INITIALIZATION_FAILED"));
}

// A buffer is mapped once at a time, and only into a place for its address: a second mapping or one into nowhere is
// refused, and the first mapping stays good.
TEST_F(VulkanDevice, ABufferIsMappedOnceAtATime)
{
    const LogCapture log;
    std::shared_ptr<KXGPUBufferInfo> buffer;
    ASSERT_OK(device()->createUploadBuffer(64, false, buffer));
    EXPECT_EQ(buffer->map(nullptr), kKXErrBadData) << "a mapping into nowhere";
    EXPECT_FALSE(buffer->isMapped());
    void* first = nullptr;
    ASSERT_OK(buffer->map(&first));
    ASSERT_TRUE(first);
    void* second = nullptr;
    EXPECT_EQ(buffer->map(&second), kKXErrBadData) << "a second mapping";
    EXPECT_EQ(second, nullptr);
    std::memset(first, 7, 64);
    buffer->unmap();
    EXPECT_FALSE(buffer->isMapped());
    buffer->unmap();
    EXPECT_FALSE(buffer->isMapped());
}

TEST_F(VulkanDevice, BinarySemaphoresGoRoundEvenWhenNobodyWaits)
{
    const Texture source = makeTexture(context(), 1, 1, {1});
    const Texture target = makeTexture(context(), 1, 1);
    KXGPUSemaphore* first = context()->nextBinarySemaphore();
    ASSERT_OK(submit(context(), {source, target}, {{first, 0}}));
    for (int other = 1; other < 100; ++other)
        ASSERT_NE(context()->nextBinarySemaphore(), first);
    ASSERT_EQ(context()->nextBinarySemaphore(), first);
    ASSERT_OK(submit(context(), {source, target, 1}, {{first, 0}}));
    EXPECT_THAT(readBack(context(), target), ElementsAre(2));

    EXPECT_EQ(first->waitForValue(0, 0), kKXErrBadData);
    KXGPUSemaphore* timeline = context()->timelineSemaphore();
    EXPECT_OK(timeline->waitForValue(timeline->currentValue(), 0));
    EXPECT_EQ(timeline->waitForValue(timeline->currentValue() + 1, 1), kKXErrTimeout);
}

// A semaphore is made once, on a Vulkan device, and only a timeline made so is read or waited on: each row would
// otherwise hand Vulkan a null device or a binary semaphore to read, or leave a semaphore that is never destroyed.
TEST_F(VulkanDevice, ASemaphoreRefusesWhatItCannotTake)
{
    KXVKSemaphore made;
    ASSERT_OK(made.initializeTimeline(device()));
    KXVKSemaphore unmade;
    const struct {
        const char* what;
        std::function<int()> call;
    } rows[] = {
        {"made twice", [&] { return made.initializeBinary(device()); }},
        {"made without a device", [&] { return KXVKSemaphore().initializeTimeline(nullptr); }},
        {"waited on before it is made", [&] { return unmade.waitForValue(0, 0); }},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), kKXErrBadData) << row.what;
    EXPECT_TRUE(made.isTimeline());
    // Only a timeline has a value to read.
    KXVKSemaphore binary;
    ASSERT_OK(binary.initializeBinary(device()));
    EXPECT_EQ(unmade.currentValue(), 0u) << "read before it is made";
    EXPECT_EQ(binary.currentValue(), 0u) << "read of a binary semaphore";
}

// A sampler is made once, on a Vulkan device: a second start would leave its first native sampler undestroyed.
TEST_F(VulkanDevice, ASamplerRefusesWhatItCannotTake)
{
    const KXGPUSamplerDesc desc;
    KXVKSampler made;
    ASSERT_OK(made.initialize(device(), desc));
    const struct {
        const char* what;
        std::function<int()> call;
    } rows[] = {
        {"made twice", [&] { return made.initialize(device(), desc); }},
        {"made without a device", [&] { return KXVKSampler().initialize(nullptr, desc); }},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), kKXErrBadData) << row.what;
}

// A mipmapped filter asked of magnification is its texel filter (Vulkan has no mipmapped magnification), so every
// filter of a description, on either side, makes a sampler that validation accepts.
TEST_F(VulkanDevice, EveryFilterOfADescriptionMakesASampler)
{
    using enum KXGPUSamplerDesc::Filter;
    for (const auto filter : {Nearest, Linear, NearestMipmapNearest, NearestMipmapLinear, LinearMipmapLinear}) {
        KXGPUSamplerDesc desc;
        desc.magFilter = filter;
        desc.minFilter = filter;
        KXVKSampler sampler;
        ASSERT_OK(sampler.initialize(device(), desc)) << int(filter);
        EXPECT_NE(sampler.nativeSampler(), VK_NULL_HANDLE) << int(filter);
    }
}

// Without an instance there is nothing to enumerate devices on: loading them is refused rather than handed to
// Vulkan, and no default device can be chosen.
TEST_F(VulkanDevice, TheInstanceRefusesWhatItCannotTake)
{
    KXGPUDeviceMgr::shutdown();
    KXVKInstance* instance = KXVKInstance::sharedInstance();
    const struct {
        const char* what;
        std::function<int()> call;
        int code;
    } rows[] = {
        {"devices loaded without an instance", [&] { return instance->loadDevices(VK_NULL_HANDLE); }, kKXErrBadData},
        {"a default device without devices", [&] { return instance->setupDefaultDevice(); }, kKXErrNotFound},
        {"an adapter without devices", [&] { return instance->setupDefaultDeviceFromAdapterLuid(1, 2); },
         kKXErrNotFound},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.call(), row.code) << row.what;
        EXPECT_EQ(instance->defaultDevice(), nullptr) << row.what;
    }
    ASSERT_OK(startGPU());
    expectWorking();
}

TEST_F(VulkanDevice, FencesAreReusedAndTakenBackOnce)
{
    auto* vulkanContext = static_cast<KXVKContext*>(context());
    VkFence fence = VK_NULL_HANDLE;
    ASSERT_OK(vulkanContext->acquireFence(fence));
    const VkSubmitInfo nothing {VK_STRUCTURE_TYPE_SUBMIT_INFO};
    ASSERT_OK(vulkanDevice()->submitWork(vulkanDevice()->nativeGraphicsQueue(), &nothing, 1, fence, true));
    EXPECT_OK(vulkanContext->releaseFence(fence));
    EXPECT_EQ(vulkanContext->releaseFence(fence), kKXErrBadData);

    VkFence again = VK_NULL_HANDLE;
    ASSERT_OK(vulkanContext->acquireFence(again));
    EXPECT_EQ(again, fence);
    EXPECT_EQ(vulkanDevice()->waitForFences({again}, true, 0), VK_TIMEOUT);
}

// The window title names the engine and the device only when the settings ask for it, and nothing while there is no
// device, which it would otherwise read through a null.
TEST_F(VulkanDevice, TheWindowTitleNamesTheEngineAndItsDeviceWhenAskedAndNothingWithoutADevice)
{
    const auto setDisplayed = [](bool on) {
        EXPECT_OK(KXConfig::sharedInstance()->setValueBool("gpu_device_mgr", "display_device_engine_name", on));
        KXConfig::sharedInstance()->broadcastConfigChange();
    };
    EXPECT_EQ(KXGPUDeviceMgr::windowTitleName().toStdString(), "");
    setDisplayed(true);
    const auto hide = qScopeGuard([&] { setDisplayed(false); });
    EXPECT_EQ(KXGPUDeviceMgr::windowTitleName().toStdString(), "Vulkan - " + device()->name());

    // Without a configuration there is nothing to read: the switches stay as they are.
    KXGPUDeviceMgr::loadConfig(nullptr);
    EXPECT_TRUE(KXGPUDeviceMgr::displayEngineName());

    KXGPUDeviceMgr::shutdown();
    EXPECT_EQ(KXGPUDeviceMgr::windowTitleName().toStdString(), "") << "no device";
    ASSERT_OK(startGPU());
}

TEST_F(VulkanDevice, ReportsItsMemoryAndItsFailures)
{
    // A device whose device-local memory is all visible to the host (lavapipe's) has no dedicated memory; its budget
    // comes from that shared memory.
    EXPECT_GT(device()->budgetBytes(), 0u);
    if (const uint64_t dedicated = device()->dedicatedVideoMemory())
        EXPECT_LE(device()->budgetBytes(), dedicated);
    EXPECT_THAT(vulkanDevice()->createMemoryInfo().toStdString(), HasSubstr("Host Visible, Host Coherent"));

    const LogCapture log;
    KXGPUDeviceMgr::dumpBudgets();
    device()->reportGPUFailure(kKXErrBadData, "folder/File.cpp", 7);
    EXPECT_THAT(log.text(), HasSubstr("Heap: 0 Budget: "));
    EXPECT_THAT(log.text(), HasSubstr("Event (1006) unknown VkResult on line 7 of File.cpp\n"));
    EXPECT_THAT(log.text(), Not(HasSubstr("device-fault")));
    device()->reportGPUFailure(VK_ERROR_DEVICE_LOST, "File.cpp", 8);
    EXPECT_THAT(log.text(), HasSubstr("VK_ERROR_DEVICE_LOST on line 8 of File.cpp\nVulkan device-fault"));
}

// A device that never started has neither an allocator nor a memory manager to read budgets from: it logs none,
// and its budget is its dedicated memory.
TEST(VulkanDeviceUnstarted, DumpsNoBudgetsAndFallsBackToItsDedicatedMemory)
{
    KXVKDevice device;
    const LogCapture log;
    device.dumpBudgets();
    EXPECT_THAT(log.text(), Not(HasSubstr("Heap:")));
    EXPECT_EQ(device.budgetBytes(), device.dedicatedVideoMemory());
}

TEST(VulkanDriverVersion, IsWrittenAsItsVendorWritesIt)
{
    constexpr uint32_t kVersion = 535u << 22 | 104u << 14 | 5u << 6 | 1u;
    EXPECT_EQ(KXVKDevice::createDriverVersionText(KXGPUDevice::kVendorIDNvidia, kVersion), "535.104.5.1");
    EXPECT_EQ(KXVKDevice::createDriverVersionText(KXGPUDevice::kVendorIDIntel, 101u << 14 | 4502u), "101.4502");
    EXPECT_EQ(KXVKDevice::createDriverVersionText(KXGPUDevice::kVendorIDAmd, kVersion), "535.416.321");
    EXPECT_EQ(KXVKDevice::createDriverVersionText(KXGPUDevice::kVendorIDNvidia, 0), "Unknown");
}

namespace {

/// A driver that keeps 5000 address records, one vendor record and a 256-byte dump of a lost device, and answers
/// as drivers must: incomplete when it was asked for less than it has.
VkResult faultRecordsOfALostDevice(VkDevice, VkDeviceFaultCountsEXT* counts, VkDeviceFaultInfoEXT* info)
{
    constexpr uint32_t kAddresses = 5000;
    constexpr uint32_t kVendors = 1;
    constexpr VkDeviceSize kDump = 256;
    if (!info) {
        *counts = {counts->sType, nullptr, kAddresses, kVendors, kDump};
        return VK_SUCCESS;
    }
    std::strcpy(info->description, "page fault");
    for (uint32_t index = 0; index < counts->addressInfoCount; ++index)
        info->pAddressInfos[index] = {VK_DEVICE_FAULT_ADDRESS_TYPE_READ_INVALID_EXT, 0x1000u + index, 0xFFF};
    if (counts->vendorInfoCount > 0)
        info->pVendorInfos[0] = {"bad page", 0x2A, 0x7};
    const bool complete = counts->addressInfoCount >= kAddresses && counts->vendorInfoCount >= kVendors
                       && counts->vendorBinarySize >= kDump;
    return complete ? VK_SUCCESS : VK_INCOMPLETE;
}

VkResult faultRecordsThatCantBeRead(VkDevice device, VkDeviceFaultCountsEXT* counts, VkDeviceFaultInfoEXT* info)
{
    return info ? VK_ERROR_DEVICE_LOST : faultRecordsOfALostDevice(device, counts, info);
}

} // namespace

TEST(VulkanDeviceFault, TheRecordsOfAnIncompleteAnswerAreLogged)
{
    {
        const LogCapture log;
        KXVKDevice::logDeviceFault(VK_NULL_HANDLE, faultRecordsOfALostDevice);
        const std::string text = log.text();
        EXPECT_THAT(text, HasSubstr("Vulkan device-fault address records truncated from 5000 to 1024\n"
                                    "Vulkan device-fault description='page fault' addressCount=1024 vendorCount=1\n"
                                    "Vulkan device-fault address index=0 type=1 address=0x1000 precision=0xFFF\n"));
        EXPECT_THAT(text, HasSubstr("address index=1023 type=1 address=0x13FF precision=0xFFF\n"
                                    "Vulkan device-fault vendor index=0 description='bad page' code=0x2A data=0x7\n"));
        EXPECT_THAT(text, Not(HasSubstr("index=1024")));
        EXPECT_THAT(text, Not(HasSubstr("query failed")));
    }
    const LogCapture log;
    KXVKDevice::logDeviceFault(VK_NULL_HANDLE, faultRecordsThatCantBeRead);
    EXPECT_THAT(log.text(), HasSubstr("Vulkan device-fault query failed result=VK_ERROR_DEVICE_LOST (-4)\n"));
    EXPECT_THAT(log.text(), Not(HasSubstr("address index=")));
}
