#pragma once

#include "Common/KXCoreImage/Engine/KXCoreStackMaskTypes.h"
#include "Common/Utilities/KXQtPath.h"

#include <QString>

#include <map>
#include <unordered_map>
#include <unordered_set>

class KXCoreImage;
class KXGPUTexture;
struct __KXImage;

/// What the count of mask bundles reads of one. The mask bundles lie above the engine and implement it.
class IKXCoreResourceMask {
public:
    virtual const QString& resourceMaskClassID() const = 0;
    /// The number that the mask definitions give the bundle's class; `kKXCoreStackMaskIDNone` for a class they lack.
    virtual KXCoreStackMaskID resourceMaskID() const = 0;
    virtual KXCoreStackMaskCompositeOp resourceCompositeOp() const = 0;

protected:
    ~IKXCoreResourceMask() = default;
};

/// Adds up what a document holds in memory and on disk. It is handed to each of the document's objects in turn, and
/// counts a texture or CPU image once however often it is reached. It holds no references.
class KXCoreResourceInfo {
public:
    /// Whether `addImage` and `addTexture` count.
    void setRecordMemUsage(bool record) { mRecordMemUsage = record; }
    /// Whether contributors should add their cached items.
    bool recordCachedImageLocations() const { return mRecordCachedImageLocations; }
    void setRecordCacheImageLocations(bool record) { mRecordCachedImageLocations = record; }

    /// In bytes.
    uint64_t cpu() const { return mCPUBytes; }
    uint64_t gpu() const { return mGPUBytes; }
    void addCPU(uint64_t bytes) { mCPUBytes += bytes; }
    void addGPU(uint64_t bytes) { mGPUBytes += bytes; }
    void addPixels(const __KXImage* pixels);
    void addTexture(const KXGPUTexture* texture);
    /// Adds the pixels of the image and of all below it.
    void addImage(KXCoreImage* image);

    /// Counts a mask bundle of a known class by its class and its composite operation.
    void addMaskBundle(const IKXCoreResourceMask* bundle);
    void addMaskClass(const QString& classID) { ++mMaskClassCounts[classID]; }
    void addCompositeOp(KXCoreStackMaskCompositeOp op) { ++mCompositeOpCounts[op]; }
    int totalMaskBundleCount() const { return mMaskBundleCount; }
    std::unordered_map<QString, int> maskClassIDCountMap() const { return mMaskClassCounts; }
    std::unordered_map<KXCoreStackMaskCompositeOp, int> maskCompositeOpCountMap() const { return mCompositeOpCounts; }

    void addCachedResourceItem(const QString& key, const QString& photoID, const QString& settingID);
    void addCachedResourcePath(const QString& key, const KXQtPath& path) { mCachedResources[key].path = path; }
    /// Each returns false, with its outputs cleared, when that wasn't recorded for the key.
    bool cachedResourceItem(const QString& key, QString& photoID, QString& settingID) const;
    bool cachedResourcePath(const QString& key, KXQtPath& path) const;

    QString createDescription() const;

private:
    struct CachedResource {
        KXQtPath path;
        QString photoID;
        QString settingID;
    };

    CachedResource cachedResource(const QString& key) const;
    void addPixelsOf(KXCoreImage* image);

    bool mRecordMemUsage = false;
    bool mRecordCachedImageLocations = false;
    uint64_t mCPUBytes = 0;
    uint64_t mGPUBytes = 0;
    std::unordered_set<const KXCoreImage*> mImages;
    std::unordered_set<const KXGPUTexture*> mTextures;
    std::unordered_set<const __KXImage*> mPixels;
    int mMaskBundleCount = 0;
    std::unordered_map<QString, int> mMaskClassCounts;
    std::unordered_map<KXCoreStackMaskCompositeOp, int> mCompositeOpCounts;
    std::map<QString, CachedResource> mCachedResources;
};
