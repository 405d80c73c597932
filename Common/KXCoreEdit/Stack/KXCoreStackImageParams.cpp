/*
 * Setters take a reference on the new object before the smart pointer lets go of the old one, so
 * setting the same object again is harmless.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"

#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXDoc.h"

// The header only forward-declares the held types, so the members are built and destroyed here,
// where their headers are included.
KXCoreStackImageParams::KXCoreStackImageParams() = default;
KXCoreStackImageParams::~KXCoreStackImageParams() = default;

void KXCoreStackImageParams::setBaseImage(__KXImage* image)
{
    mBaseImage = KXRetainC(image);
}

void KXCoreStackImageParams::setColorProfile(__KXColorProfile* profile)
{
    mColorProfile = KXRetainC(profile);
}

void KXCoreStackImageParams::setDoc(__KXDoc* doc)
{
    mDoc = KXRetainC(doc);
}

void KXCoreStackImageParams::setMapPixels(KXCorePixelPair* pixels)
{
    mMapPixels = KXRetain(pixels);
}

void KXCoreStackImageParams::setEdgeMapPixels(KXCorePixelPair* pixels)
{
    mEdgeMapPixels = KXRetain(pixels);
}

void KXCoreStackImageParams::setHRMapPixels(KXCorePixelPair* pixels)
{
    mHRMapPixels = KXRetain(pixels);
}

void KXCoreStackImageParams::setChromaPixels(KXCorePixelPair* pixels)
{
    mChromaPixels = KXRetain(pixels);
}

void KXCoreStackImageParams::setMipPixels(__KXImage* pixels)
{
    mMipPixels = KXRetainC(pixels);
}

void KXCoreStackImageParams::setHealPixelPair(KXCorePixelPair* pixels)
{
    mHealPixelPair = KXRetain(pixels);
}

// False without chroma pixels as well as for pixels that have no texture, so callers need no null
// test first.
bool KXCoreStackImageParams::hasTextureChromaPixels() const
{
    return mChromaPixels && mChromaPixels->hasTexture();
}
