#pragma once

#include "Common/KXCoreImage/GPU/KXGPUPipeline.h"
#include "Common/Utilities/KXQtPath.h"

#include <QByteArray>

#include <mutex>
#include <unordered_map>

/// A device's pipelines, each built once in a run, and the file in which the driver's compiled shaders are kept from
/// run to run. Any thread may ask for a pipeline.
class KXGPUPipelineCache {
public:
    explicit KXGPUPipelineCache(KXGPUDevice* device)
        : mDevice(device)
    {
    }
    virtual ~KXGPUPipelineCache() = default;

    /// Stores the folder. A back end then loads its file from it and removes the stale ones.
    virtual int setCacheFolder(const KXQtPath& folder);
    const KXQtPath& cacheFolder() const { return mCacheFolder; }

    /// The pipeline of the key, which `maker` builds if there is none yet. Builds run one at a time, so `maker` must
    /// not call the cache.
    virtual int pipelineForKey(const KXGPUPipelineKey& key, const KXGPUPipelineMaker& maker, KXGPUPipeline*& pipeline);

    /// The name of this device's and driver's file.
    virtual void cacheFileName(QString& name) const = 0;

    /// The start of that name, which the files of this device's other drivers share.
    virtual void cacheFilePrefix(QString& prefix) const = 0;

    /// Destroys the pipeline. No pass may be using it.
    int removePipeline(KXGPUPipeline* pipeline);

    /// Puts an underscore for each blank and each character that a file name can't have.
    static QString sanitizeFileName(const QString& name);

protected:
    /// A file that doesn't exist reads as empty.
    static int readCacheFile(const KXQtPath& path, QByteArray& data, bool compressed);
    static int writeCacheFile(const KXQtPath& path, const QByteArray& data, bool compressed);

    /// Removes the files that this device's other drivers left.
    int removeStaleCacheFiles();

    KXGPUDevice* device() const { return mDevice; }

private:
    KXGPUDevice* mDevice;
    KXQtPath mCacheFolder;

    std::mutex mMutex; ///< Guards mPipelines.
    std::unordered_map<QString, std::unique_ptr<KXGPUPipeline>> mPipelines;
};
