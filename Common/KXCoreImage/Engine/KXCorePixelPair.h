#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFBase.h"

class KXCoreImage;
class KXCoreResourceInfo;
class KXGPUTexture;
struct KXCoreRotateParams;
struct __KXImage;

/// One block of pixels that outlives a render, held as a CPU image, a texture or both. It never brings the two into
/// step by itself. Copies of a pair share its pixels. Its owner serialises all calls; those that return a status wait
/// for the pixel creator, and leave the pair as it was when they fail.
class KXCorePixelPair final : public CBaseCore {
public:
    KXCorePixelPair();
    /// Either may be null.
    KXCorePixelPair(__KXImage* pixels, KXGPUTexture* texture);
    KXCorePixelPair(const KXCorePixelPair& other);
    KXCorePixelPair& operator=(const KXCorePixelPair& other);
    ~KXCorePixelPair() override;

    __KXImage* cpuPixels() const { return mPixels; }
    void setCPUPixels(__KXImage* pixels) { mPixels = KXRetainC(pixels); }
    void purgeCPUPixels() { mPixels.reset(); }
    KXGPUTexture* texture() const { return mTexture; }
    /// Also sets both flags after the texture, and has it counted as base pixels.
    void setTexture(KXGPUTexture* texture);
    bool hasTexture() const { return bool(mTexture); }
    bool isValid() const { return mPixels || mTexture; }
    bool isEmpty() const { return !isValid(); }
    void clear();

    /// The owner's wish that the texture be the working copy.
    bool useTextures() const { return mUseTextures; }
    void setUseTextures(bool use) { mUseTextures = use; }
    /// Whether a texture made from the CPU image gets mipmaps.
    bool mipmap() const { return mMipmap; }
    void setMipmap(bool mipmap) { mMipmap = mipmap; }

    // Answered from the CPU image, else from the texture, else with zero.
    _KXRect bounds() const;
    _KXRectF boundsF() const;
    int depth() const;
    int planes() const;
    int transparency() const;
    int rowBytes() const { return planes() * (depth() / 8) * bounds().width; }

    void setName(CFStringRef name);
    void adjustOrigin(_KXPoint origin);
    void resourceInfo(KXCoreResourceInfo& info) const;
    /// A lazy image of the texture if there is one, and otherwise of the CPU image.
    KXSharedPtrCpp<KXCoreImage> createPreferredImage() const;

    /// These two make the missing copy from the other, and do nothing when there is none to make or to make it from.
    int uploadPixels();
    int downloadPixels();
    /// These two fail on an empty pair.
    int ensureMemoryPixelsFromTexture();
    int restoreTextureFromMemoryPixels();
    /// Frees the texture's GPU memory, whoever else holds it. Fails rather than drop the only copy.
    int releaseTextureIfMemoryBacked();
    /// Replaces one copy by the image, and leaves the other alone.
    int load(__KXImage* image, bool useTextures, bool mipmap);

    int createShallowCopy(KXSharedPtrCpp<KXCorePixelPair>& out) const;
    int createCopy(KXSharedPtrCpp<KXCorePixelPair>& out) const;
    /// The results of these two lie at (0, 0).
    int createCopyScaled(float factor, KXSharedPtrCpp<KXCorePixelPair>& out) const;
    int createCPUSubPixels(_KXRectF rect, KXSharedPtrC<__KXImage>& out) const;

    /// Write the pixels, or a rectangle of them, into both copies.
    int applyPixels(__KXImage* pixels);
    int applyPixels(__KXImage* pixels, _KXRect rect);
    /// Turns both copies.
    int rotate(const KXCoreRotateParams& params, bool, int threads, bool originToZero);

    // A census of the pairs made while it is switched on.
    static void setLogObjectUse(bool enabled);
    static void dumpReport();

private:
    /// Renders an image that was made from the texture into a new texture, which has mipmaps if the texture has.
    int renderTexture(KXCoreImage* image, bool originToZero, int threads, KXSharedPtrCpp<KXGPUTexture>& out) const;

    KXSharedPtrC<__KXImage> mPixels;
    KXSharedPtrCpp<KXGPUTexture> mTexture;
    bool mUseTextures = false;
    bool mMipmap = false;
};
