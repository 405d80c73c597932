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
    mVkDevice->destroyPipelineCache(mNativeCache);
}

int KXVKPipelineCache::setCacheFolder(const KXQtPath& folder)
{
    KX_TRY(KXGPUPipelineCache::setCacheFolder(folder));

    QByteArray blob;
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
    VkPipelineCache cache = VK_NULL_HANDLE;
    KX_VK_TRY(mVkDevice, vkCreatePipelineCache(mVkDevice->nativeDevice(), &info, nullptr, &cache));
    mNativeCache = cache;
    return kKXNoError;
}

int KXVKPipelineCache::saveCacheFile()
{
    if (!mNativeCache)
        return kKXNoError;

    size_t size = 0;
    KX_VK_TRY(mVkDevice, vkGetPipelineCacheData(mVkDevice->nativeDevice(), mNativeCache, &size, nullptr));
    QByteArray blob(qsizetype(size), '\0');
    KX_VK_TRY(mVkDevice, vkGetPipelineCacheData(mVkDevice->nativeDevice(), mNativeCache, &size, blob.data()));
    blob.truncate(qsizetype(size));
    return KX_LOGGED(writeCacheFile(cacheFilePath(), blob, kCompressed));
}

void KXVKPipelineCache::cacheFilePrefix(QString& prefix) const
{
    prefix = QStringLiteral("v-cache-%1-%2-%3")
                 .arg(sanitizeFileName(QString::fromStdString(mVkDevice->name())),
                      QString::number(mVkDevice->vendorID(), 16), QString::number(mVkDevice->deviceID(), 16));
}

void KXVKPipelineCache::cacheFileName(QString& name) const
{
    cacheFilePrefix(name);
    name += u'-' + sanitizeFileName(QString::fromStdString(mVkDevice->driverVersionStr()));
}

KXQtPath KXVKPipelineCache::cacheFilePath() const
{
    QString name;
    cacheFileName(name);
    return cacheFolder().appended(name);
}
