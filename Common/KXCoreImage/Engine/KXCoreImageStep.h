#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"

/// A context's record of an image that it has rendered: the texture or CPU image that holds the pixels.
class KXCoreImageStep final : public CBaseCore {
public:
    KXCoreImageStep() = default;
    /// Copies share the image and the texture, but not the CPU image.
    KXCoreImageStep(const KXCoreImageStep& other);
    KXCoreImageStep& operator=(const KXCoreImageStep& other);

    KXCoreImage* image() const { return mImage; }
    void setImage(KXCoreImage* image) { mImage = KXRetain(image); }
    int step() const { return mStep; }
    void setStep(int step) { mStep = step; }
    KXGPUTexture* texture() const { return mTexture; }
    void setTexture(KXGPUTexture* texture) { mTexture = KXRetain(texture); }
    __KXImage* cpuImage() const { return mCPUImage; }
    void setCPUImage(__KXImage* pixels) { mCPUImage = KXRetainC(pixels); }

    QString info() const;

private:
    KXSharedPtrCpp<KXCoreImage> mImage;
    int mStep = 0;
    KXSharedPtrCpp<KXGPUTexture> mTexture;
    KXSharedPtrC<__KXImage> mCPUImage;
};
