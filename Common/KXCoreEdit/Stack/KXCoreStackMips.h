#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

#include <map>
#include <set>

class KXCoreImage;
class KXCorePixelPair;
class KXCoreResourceInfo;
struct KXCoreRotateParams;
struct __KXImage;

/// One entry of a mips: the image at one magnification and the client keys that use it.
class KXCoreStackImageInfo : public CBaseCore {
public:
    KXSharedPtrCpp<KXCoreImage> image;
    float mag = 1;
    std::set<QString> keys;
};

/// One set of full-resolution pixels served as one engine image per distinct magnification, shared between the
/// client keys (usually render IDs) that ask for it. Below 1 it renders reduced pixels (on the GPU from the pair's
/// mipmapped texture, or on the CPU); above 1 it hands out a lazy bilinear up-scale. It has no lock: its owner's render
/// or configuration thread uses it. `createMipTexture` blocks while the pixel creator renders.
class KXCoreStackMips : public CBaseCore {
public:
    KXCoreStackMips(const QString& name, bool useTextures);
    ~KXCoreStackMips() override;

    int load(__KXImage* image);
    int load(KXCorePixelPair* pair);
    /// A mips over an engine image has no pixel pair and can make no entries.
    int load(KXCoreImage* image);
    int reload();
    void clear();
    /// A mips of the same name over the same pixel pair object, without entries.
    int createCopy(KXCoreStackMips*& copy) const;
    int createPixelPairCopy(KXCorePixelPair*& copy) const;

    KXCorePixelPair* pixelPair() const { return mPixelPair; }
    KXCoreImage* coreImage() const { return mCoreImage; }
    __KXImage* cpuPixels() const;
    const QString& name() const { return mName; }
    void setName(const QString& name) { mName = name; }
    bool useGPUScale() const { return mUseGPUScale; }
    void setUseGPUScale(bool use) { mUseGPUScale = use; }
    bool keepCPUPixels() const { return mKeepCPUPixels; }
    void setKeepCPUPixels(bool keep) { mKeepCPUPixels = keep; }
    bool useTextures() const;
    bool isValid() const;
    _KXRect bounds() const;
    _KXRectF boundsF() const;
    static void setLogPerformance(bool enabled);

    /// The image at `mag` for `key`, borrowed from the entry. `changed` tells whether the key's magnification moved.
    int imageForMag(const QString& key, float mag, KXCoreImage*& image, bool& changed);
    int imageForMagCopy(const QString& key, float mag, KXSharedPtrCpp<KXCoreImage>& image, bool& changed);
    /// 1 for an unknown key.
    int magForKey(const QString& key, float& mag) const;
    /// Whether a magnification has been stored under the key.
    bool holdsKey(const QString& key) const { return mKeyMags.contains(key); }
    /// Forgets the key in every entry, and drops those that no key uses any more.
    void invalidateKey(const QString& key);
    int entryCount() const { return int(mEntries.size()); }

    /// Borrowed; the smaller side at most 256.
    int autoMip(__KXImage*& image);
    static int createAutoImage(__KXImage* source, __KXImage*& image);
    static int autoMipLevel(__KXImage* source);

    int downloadPixels();
    int ensureMemoryPixelsFromTexture();
    void invalidateGPUPixels();
    void purgeCPUPixels();
    int releaseTexturesIfMemoryBacked();
    int restoreTextureFromMemoryPixels();
    void releaseImageGPUResidency(KXCoreImage*) {}
    int rotate(const KXCoreRotateParams& params, bool preferGPU, int threads, bool originToZero);
    void adjustOrigin(_KXPoint origin, bool reload);
    void resourcedInfo(KXCoreResourceInfo& info) const;

protected:
    /// Builds and files the entry for a magnification.
    virtual int createNewEntry(float mag, KXCoreStackImageInfo*& info);

    int image(const QString& key, float oldMag, float newMag, KXCoreImage*& image);
    KXCoreStackImageInfo* infoWithMag(float mag) const;
    QString createMipName(float mag) const;
    int createMipPixels(float mag, KXSharedPtrCpp<KXCoreImage>& image);
    int createMipTexture(float mag, KXSharedPtrCpp<KXCoreImage>& image);
    void clearGeneratedMipImages();
    int calcAutoMip();
    void setPixelPair(KXCorePixelPair* pair);
    void setCoreImage(KXCoreImage* image);
    void setAutoMip(__KXImage* image);

private:
    KXSharedPtrC<__KXImage> mAutoMip;
    KXSharedPtrCpp<KXCorePixelPair> mPixelPair;
    KXSharedPtrCpp<KXCoreImage> mCoreImage;
    std::map<float, KXSharedPtrCpp<KXCoreStackImageInfo>> mEntries;
    std::map<QString, float> mKeyMags;
    bool mUseGPUScale = false;
    QString mName;
    bool mUseTextures = false;
    bool mKeepCPUPixels = false;
};
