/*
 * Loads the driver's pipeline cache from a compressed file when the folder is set, and writes it
 * back on request. The file's name combines the adapter's name and ids with the driver version, so
 * after a driver update another file is looked for. Setting the folder comes first: it creates the
 * native cache, and until then saving does nothing and succeeds.
 */
#include "Common/KXCoreImage/Vulkan/KXVKPipelineCache.h"

#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Platform/Core/KXErrors.h"

namespace {

constexpr bool kCompressed = true;

} // namespace

KXVKPipelineCache::KXVKPipelineCache(KXVKDevice* device)
    : KXGPUPipelineCache(device)
    , mVkDevice(device)
{
}

KXVKPipelineCache::~KXVKPipelineCache()
{
    if (mVkDevice)
        mVkDevice->destroyPipelineCache(mNativeCache);
    mVkDevice = nullptr;
}

int KXVKPipelineCache::setCacheFolder(const KXQtPath& folder)
{
    KX_TRY(KXGPUPipelineCache::setCacheFolder(folder));

    QByteArray blob;
    // An unreadable file and data that the driver refuses both lead to an empty cache. Of these
    // steps, only a failure to create that empty one is returned.
    if (KX_LOGGED(readCacheFile(cacheFilePath(), blob, kCompressed)) != kKXNoError)
        blob.clear();
    if (KX_LOGGED(createNativeCache(blob)) != kKXNoError)
        KX_TRY(createNativeCache({}));
    return KX_LOGGED(removeStaleCacheFiles());
}

int KXVKPipelineCache::createNativeCache(const QByteArray& blob)
{
    const VkPipelineCacheCreateInfo info {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO,
        .initialDataSize = size_t(blob.size()),
        .pInitialData = blob.isEmpty() ? nullptr : blob.constData(),
    };
    mVkDevice->destroyPipelineCache(mNativeCache);
    // The new handle goes through a local, so the member takes it only once creation has
    // succeeded.
    VkPipelineCache cache = VK_NULL_HANDLE;
    KX_VK_TRY(mVkDevice, vkCreatePipelineCache(mVkDevice->nativeDevice(), &info, nullptr, &cache));
    mNativeCache = cache;
    return kKXNoError;
}

int KXVKPipelineCache::saveCacheFile()
{
    if (!mNativeCache)
        return kKXNoError;

    // The first call asks for the size alone, and the second fills a buffer of that size.
    size_t size = 0;
    KX_VK_TRY(mVkDevice, vkGetPipelineCacheData(mVkDevice->nativeDevice(), mNativeCache, &size, nullptr));
    QByteArray blob(qsizetype(size), '\0');
    KX_VK_TRY(mVkDevice, vkGetPipelineCacheData(mVkDevice->nativeDevice(), mNativeCache, &size, blob.data()));
    // The second call sets the size to what it wrote, which may be less than was announced.
    blob.truncate(qsizetype(size));
    return KX_LOGGED(writeCacheFile(cacheFilePath(), blob, kCompressed));
}

// Without a device the name has empty texts and zero ids, so a cache that lost its device still names a file.
void KXVKPipelineCache::cacheFilePrefix(QString& prefix) const
{
    const QString name = mVkDevice ? QString::fromStdString(mVkDevice->name()) : QString();
    const uint32_t vendorID = mVkDevice ? mVkDevice->vendorID() : 0;
    const uint32_t deviceID = mVkDevice ? mVkDevice->deviceID() : 0;
    // Ids are written in hexadecimal, so 255 becomes "ff". One call fills in all three texts, so a
    // "%2" within the adapter's name is not taken for a placeholder.
    prefix = QStringLiteral("v-cache-%1-%2-%3")
                 .arg(sanitizeFileName(name), QString::number(vendorID, 16), QString::number(deviceID, 16));
}

void KXVKPipelineCache::cacheFileName(QString& name) const
{
    cacheFilePrefix(name);
    const QString driver = mVkDevice ? QString::fromStdString(mVkDevice->driverVersionStr()) : QString();
    name += u'-' + sanitizeFileName(driver);
}

KXQtPath KXVKPipelineCache::cacheFilePath() const
{
    QString name;
    cacheFileName(name);
    return cacheFolder().appended(name);
}
