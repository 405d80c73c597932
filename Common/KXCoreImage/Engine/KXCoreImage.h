#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/Engine/KXCoreImageGraph.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <vector>

class KXCoreFilter;
class KXGPUTexture;
struct __KXImage;

/// A lazy image. It records where its pixels come from: a filter, whose inputs are further images, a texture, a CPU
/// image, or a description with data. A `KXCoreContext` turns it into pixels.
///
/// Any number of threads may render graphs that share images. An image's filter, extent and description never change,
/// and what a context renders stays in that context: a filter sees it through a stand-in (`createStandIn`). Contexts
/// attach to a shared image only the upload of a source's own pixels.
class KXCoreImage : public CBaseCore {
public:
    /// Whether a context keeps the image's pixels for its next render.
    enum CacheHint : int { kCacheHintAuto = 0, kCacheHintAlways = 1, kCacheHintNever = 2 };

    KXCoreImage();
    ~KXCoreImage() override;
    Q_DISABLE_COPY_MOVE(KXCoreImage)

    /// The image keeps a copy of the filter, so the caller may change or destroy its own. Null for a null filter.
    static KXSharedPtrCpp<KXCoreImage> imageFromKXCoreFilter(const KXCoreFilter* filter, _KXRectF extent);
    static KXSharedPtrCpp<KXCoreImage> imageFromKXGPUTexture(KXGPUTexture* texture, _KXRectF extent);
    /// The extent is the CPU image's bounds, in both forms.
    static KXSharedPtrCpp<KXCoreImage> imageFromKXImage(__KXImage* pixels);
    static KXSharedPtrCpp<KXCoreImage> imageFromKXImage(__KXImage* pixels, _KXRectF);
    /// An unbounded image over a copy of the description and its data.
    static KXSharedPtrCpp<KXCoreImage> imageFromDesc(const KXCoreImageDesc* desc);

    /// An image that is like this one but holds the given pixels, for one pass of one context to read.
    KXSharedPtrCpp<KXCoreImage> createStandIn(KXGPUTexture* texture, __KXImage* pixels) const;

    _KXRectF extent() const { return mExtent; }
    CacheHint cacheHint() const { return mCacheHint; }
    void setCacheHint(CacheHint hint) { mCacheHint = hint; }
    bool shouldDumpContents() const { return mShouldDumpContents; }
    void setShouldDumpContents(bool dump) { mShouldDumpContents = dump; }

    /// Null only for an empty image.
    const KXCoreImageDesc* rootDesc() const { return mDesc; }
    KXSharedPtrCpp<KXCoreImageDesc> rootDescCopy() const;

    bool hasFilterChain() const { return bool(mFilter); }
    const KXCoreFilter* rootFilter() const { return mFilter; }
    KXSharedPtrCpp<KXCoreFilter> rootFilterCopy() const;
    bool rootFilterHasGPUPath() const;
    bool rootFilterNeedsImages() const;
    float cpuScale() const;

    /// Borrowed. Use the shared forms on a source image that another thread may be rendering.
    __KXImage* rootImage() const;
    virtual KXGPUTexture* rootTexture() const;
    KXSharedPtrC<__KXImage> rootImageShared() const;
    KXSharedPtrCpp<KXGPUTexture> rootTextureShared() const;
    void setRootImage(__KXImage* pixels);
    void setRootTexture(KXGPUTexture* texture);

    /// The part of the image that its texture covers, in whole pixels and as stored. Empty without a texture.
    _KXRectF textureExtent() const;
    _KXRectF textureExtentF() const;

    /// A copy of the edges of the graph below this image, worked out on first use.
    KXCoreImageGraph rootGraph();

    // Geometry along the filters between this image and `target`, an image below it. The backward forms go from this
    // image's coordinates to the target's. Where there are no such filters, the value comes back unchanged.
    _KXPointF mapPoint(const KXCoreImage* target, _KXPointF point) const;
    _KXPointF mapPointForward(const KXCoreImage* target, _KXPointF point) const;
    int mapPoints(const KXCoreImage* target, int count, _KXPointF* points) const;
    int mapPointsForward(const KXCoreImage* target, int count, _KXPointF* points) const;
    _KXRectF mapRect(const KXCoreImage* target, _KXRectF rect) const;
    _KXRectF mapRectForward(const KXCoreImage* target, _KXRectF rect) const;
    _KXRectF roiForRect(const KXCoreImage* target, _KXRectF rect) const { return mapRect(target, rect); }
    float mapAngleBackward(const KXCoreImage* target, float angle) const;
    float mapAngleForward(const KXCoreImage* target, float angle) const;
    virtual float scalingFactorForward(const KXCoreImage* target) const;

    /// What backs the image, followed by the name given to `setName`.
    std::string name() const;
    void setName(std::string name);
    /// The graph below the image as indented text. The inputs of an image that occurs twice are listed once.
    std::string description() const;

    // A census of the images made while it is switched on.
    static void setLogObjectUse(bool enabled);
    static int allocatedImageCount();
    static void resetImageTracking();
    static QString createReport();

protected:
    /// The images below `start` down to `target`, along the first branch that leads there; empty if none does.
    static std::list<const KXCoreImage*> findImagePath(const KXCoreImage* start, const KXCoreImage* target);

private:
    /// A filter on the way to a target, and the input through which the way passes.
    struct Hop {
        const KXCoreFilter* filter;
        int index;
    };
    std::vector<Hop> hopsDownTo(const KXCoreImage* target) const;
    std::vector<Hop> hopsUpFrom(const KXCoreImage* target) const;

    std::string backingName() const;
    std::string describeBacking(int indent) const;

    KXSharedPtrCpp<KXCoreFilter> mFilter;
    KXSharedPtrCpp<KXCoreImageDesc> mDesc;
    _KXRectF mExtent = kKXRectFInfinite;
    std::atomic<CacheHint> mCacheHint = kCacheHintAuto;
    std::atomic<bool> mShouldDumpContents = false;
    bool mIsStandIn = false;

    std::once_flag mGraphBuilt;
    KXCoreImageGraph mGraph;

    mutable std::mutex mMutex;
    KXSharedPtrCpp<KXGPUTexture> mTexture; // Guarded by `mMutex`.
    KXSharedPtrC<__KXImage> mPixels;       // Guarded by `mMutex`.
    std::string mName;                     // Guarded by `mMutex`.
};
