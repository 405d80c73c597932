#include "Common/KXCoreEdit/View/KXCoreViewDisplayColor.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackColorProfile.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackSoftProof.h"
#include "Common/KXCoreEdit/View/KXCoreViewDataProvider.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterChannelMixer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterEncodeSRGB.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXIccProfile.h"
#include "Platform/Core/KXMatrix.h"
#include "Platform/Foundation/CFString.h"

namespace {

/// ProPhoto with gamma 2.2 encodes a linear value v as v^(1/2.2).
constexpr float kEncodingGamma = 1 / 2.2f;

/// The matrix from a linear working space's values to linear sRGB's, through the spaces' XYZ at the profile
/// connection's white: what a relative colorimetric conversion between the two does to linear values.
_KXMatrix3x3F linearSRGBFrom(KXColorProfileStandardProfile working)
{
    const KXIccProfile::Ptr from = KXIccProfile::standard(working);
    const KXIccProfile::Ptr to = KXIccProfile::standard(kKXColorProfileSRGB);
    const KXMatrixSpace* const fromSpace = from ? from->matrixSpace() : nullptr;
    const KXMatrixSpace* const toSpace = to ? to->matrixSpace() : nullptr;
    if (!fromSpace || !toSpace)
        return {};
    return KXMatrix3x3FMultiply(KXMatrix3x3FInvert(toSpace->toXYZ), fromSpace->toXYZ);
}

/// Linear light in the working space's primaries (decoded from the gamma of 2.2 when need be), mapped into linear
/// sRGB and clipped there, then encoded with the sRGB curve: the steps of the colour library's own conversion between
/// two matrix spaces, with exact curves.
KXSharedPtrCpp<KXCoreImage> sRGBImage(KXCoreImage* pixels, KXColorProfileStandardProfile working)
{
    KXSharedPtrCpp<KXCoreImage> linear = KXRetain(pixels);
    if (working == kKXColorProfileProPhoto22) {
        KXCoreFilterGamma decode;
        decode.setInputImage(pixels);
        decode.setGamma(2.2f);
        linear = decode.outputImage();
    }
    // Both spaces are standard, with fixed primaries.
    static const _KXMatrix3x3F kMatrix = linearSRGBFrom(kKXColorProfileLinearProPhoto);
    KXCoreFilterChannelMixer mixer;
    mixer.setInputImage(linear.get());
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            mixer.setMixture(row, column, kMatrix.at(row, column));
    }
    KXCoreFilterEncodeSRGB encode;
    const KXSharedPtrCpp<KXCoreImage> mixed = mixer.outputImage();
    encode.setInputImage(mixed.get());
    return encode.outputImage();
}

/// Linear ProPhoto pixels encoded with the gamma of 2.2.
KXSharedPtrCpp<KXCoreImage> encodedProPhoto22(KXCoreImage* pixels)
{
    KXCoreFilterGamma gamma;
    gamma.setInputImage(pixels);
    gamma.setGamma(kEncodingGamma);
    return gamma.outputImage();
}

/// Whether the stack develops its pixels into the working space with gamma 2.2: a RAW file's always, any photo's when
/// its stack has a develop group. Other stacks give their pixels in linear ProPhoto.
bool developed(KXCoreStackCtrlr* stack)
{
    return stack->isRaw() || stack->groupWithClassID(QStringLiteral("group_develop"));
}

} // namespace

KXCoreViewDisplayColor::KXCoreViewDisplayColor() = default;
KXCoreViewDisplayColor::~KXCoreViewDisplayColor() = default;

KXColorProfileStandardProfile KXCoreViewDisplayColor::workingSpace(KXCoreViewDataProvider* provider)
{
    if (auto* document = dynamic_cast<KXCoreStackDocCtrlr*>(provider)) {
        // The document's base layer holds the photo that it was opened from.
        const int count = document->numLayers();
        if (count == 0)
            return kKXColorProfileProPhoto22;
        KXCoreStackLayer* const base = document->layerAtIndex(count - 1);
        KXCoreStackCtrlr* const stack = base ? base->imageStackCtrlr() : nullptr;
        return !stack || developed(stack) ? kKXColorProfileProPhoto22 : kKXColorProfileLinearProPhoto;
    }
    if (auto* stack = dynamic_cast<KXCoreStackCtrlr*>(provider))
        return developed(stack) ? kKXColorProfileProPhoto22 : kKXColorProfileLinearProPhoto;
    return kKXColorProfileProPhoto22;
}

int KXCoreViewDisplayColor::createImage(KXCoreViewDataProvider* provider, KXCoreStackCreateImageParams& params,
                                        KXCoreImage*& image)
{
    image = nullptr;
    KX_REQUIRE(provider, kKXErrBadParam);
    KXCoreStackSoftProof* const proof = params.softProof();
    const bool proofing = proof && proof->enabled();
    if (!proofing && !params.applyDisplayProfile()) {
        KX_TRY(provider->createImage(params, image));
        return kKXNoError;
    }
    KXCoreStackCreateImageParams working(params);
    working.setApplyDisplayProfile(false);
    working.setSoftProof(nullptr);
    KXSharedPtrCpp<KXCoreImage> pixels;
    KX_TRY(provider->createImage(working, pixels.outRef()));
    KX_REQUIRE(pixels, kKXErrNoObject);
    const KXColorProfileStandardProfile space = workingSpace(provider);
    if (proofing) {
        // A soft proof converts from ProPhoto with gamma 2.2.
        if (space == kKXColorProfileLinearProPhoto)
            pixels = encodedProPhoto22(pixels);
        KX_REQUIRE(pixels, kKXErrMemory);
        KX_TRY(proof->createSoftProofImage(pixels, image));
        return kKXNoError;
    }
    KX_TRY(createDisplayImage(pixels, space, params, image));
    return kKXNoError;
}

int KXCoreViewDisplayColor::createDisplayImage(KXCoreImage* pixels, KXColorProfileStandardProfile working,
                                               KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    image = nullptr;
    KX_REQUIRE(pixels, kKXErrBadParam);
    const QString name = params.displayProfileName();
    if (name != mDisplayName) {
        mDisplayName = name;
        mDisplayIsSRGB = true;
        if (!name.isEmpty()) {
            const KXColorProfilePtr device = KXColorProfileCreateDeviceNamed(CFString::make(name).get());
            KX_REQUIRE(device, kKXErrMemory);
            mDisplayIsSRGB = KXColorProfileGetStandard(device.get()) == kKXColorProfileSRGB;
        }
    }
    if (mDisplayIsSRGB) {
        KXSharedPtrCpp<KXCoreImage> converted = sRGBImage(pixels, working);
        KX_REQUIRE(converted, kKXErrMemory);
        image = converted.detach();
        return kKXNoError;
    }
    KXSharedPtrCpp<KXCoreImage> encoded
        = working == kKXColorProfileLinearProPhoto ? encodedProPhoto22(pixels) : KXRetain(pixels);
    KX_REQUIRE(encoded, kKXErrMemory);
    if (!mColorProfile)
        mColorProfile = KXMakeShared<KXCoreStackColorProfile>();
    KX_TRY(mColorProfile->createColorProfileForImage(params, encoded, image));
    return kKXNoError;
}
