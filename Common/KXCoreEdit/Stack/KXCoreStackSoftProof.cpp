/*
 * Keeps a colour profile and cube and applies both to an input image through KXCoreImageUtils.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackSoftProof.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"

KXCoreStackSoftProof::KXCoreStackSoftProof() = default;
KXCoreStackSoftProof::~KXCoreStackSoftProof() = default;

void KXCoreStackSoftProof::setColorProfile(__KXColorProfile* profile)
{
    mColorProfile = KXRetainC(profile);
}

void KXCoreStackSoftProof::setColorCube(CFDataRef cube)
{
    mColorCube = CFDataPtr::retain(cube);
}

// The output is null until the conversion has succeeded, so an error never leaves a stale pointer;
// detach then hands over the reference that the local pointer held.
int KXCoreStackSoftProof::createSoftProofImage(KXCoreImage* input, KXCoreImage*& output) const
{
    output = nullptr;
    KXSharedPtrCpp<KXCoreImage> image;
    KX_TRY(KXCoreImageUtils::createImageWithColorProfile(input, mColorProfile, mColorCube, image));
    output = image.detach();
    return kKXNoError;
}
