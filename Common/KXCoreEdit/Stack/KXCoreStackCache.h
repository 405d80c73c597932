#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

#include <map>

class KXCoreImage;
class KXCoreResourceInfo;

/// The lazy images that a node built for one render: the input it was given, the effect its filters made, the brush
/// (its mask) and the output. It holds a reference on each. Used by the thread that renders its node.
class KXCoreStackCacheEntry : public CBaseCore {
public:
    QString renderID() const { return mRenderID; }
    void setRenderID(const QString& renderID) { mRenderID = renderID; }

    /// Borrowed, or null.
    KXCoreImage* inputImage() const { return mInputImage; }
    KXCoreImage* effectImage() const { return mEffectImage; }
    KXCoreImage* brushImage() const { return mBrushImage; }
    KXCoreImage* outputImage() const { return mOutputImage; }
    /// Each retains the new image before it releases the old one; null clears.
    void setInputImage(KXCoreImage* image);
    void setEffectImage(KXCoreImage* image);
    void setBrushImage(KXCoreImage* image);
    void setOutputImage(KXCoreImage* image);

    /// Keeps `input` as the input image and drops the other three.
    void reset(KXCoreImage* input);
    void resourceInfo(KXCoreResourceInfo& info) const;

private:
    QString mRenderID;
    KXSharedPtrCpp<KXCoreImage> mEffectImage;
    KXSharedPtrCpp<KXCoreImage> mInputImage;
    KXSharedPtrCpp<KXCoreImage> mBrushImage;
    KXSharedPtrCpp<KXCoreImage> mOutputImage;
};

/// A node's render cache: one entry per render ID. Nothing evicts from it; resets drop images and keep the entries.
/// It takes no lock: the thread that renders or invalidates its node uses it.
class KXCoreStackCache : public CBaseCore {
public:
    /// Borrowed, or null.
    KXCoreStackCacheEntry* entryWithKey(const QString& key) const;
    /// Files the entry under its render ID, with a reference of its own. Only for a render ID that has none yet.
    int addEntry(KXCoreStackCacheEntry* entry);
    /// The entry for `key`, made when there is none. Borrowed.
    KXCoreStackCacheEntry* makeEntry(const QString& key);

    /// Every entry keeps its input and drops effect, brush and output.
    int reset();
    /// Every entry drops effect and output.
    int resetEffectImage();
    /// Every entry drops brush and output.
    int resetBrushImage();
    /// The entry for `key`, if any, drops all four images.
    int resetKey(const QString& key);

    int count() const { return int(mEntries.size()); }
    void resourceInfo(KXCoreResourceInfo& info) const;

private:
    std::map<QString, KXSharedPtrCpp<KXCoreStackCacheEntry>> mEntries;
};
