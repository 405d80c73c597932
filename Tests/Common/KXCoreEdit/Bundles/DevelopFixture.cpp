/*
 * Takes a generated test picture through the RAW decode and keeps what a development bundle asks
 * its controller for: the RAW data, the base image and three maps. Construction runs in one
 * direction, from the decoded data through the first-stage filter to its outputs, and
 * makeColorTone() then configures a bundle from that same RAW data.
 */
#include "Tests/Common/KXCoreEdit/Bundles/DevelopFixture.h"

#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecodeStage1.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Tests/Support/StackSourceImages.h"

namespace {

/// The pixels of a lazy map, held as a mips.
KXSharedPtrCpp<KXCoreStackMips> mipsOf(const QString& name, KXCoreImage* map)
{
    // A photo without this map gives null mips, and the controller's getter then answers null.
    if (!map)
        return {};
    const KXImagePtr pixels = renderImage(KXRetain(map), kOnCPU);
    auto mips = KXMakeShared<KXCoreStackMips>(name, false);
    EXPECT_EQ(mips->load(pixels.get()), kKXNoError);
    return mips;
}

} // namespace

DevelopCtrlr::DevelopCtrlr(_KXRect bounds)
{
    rect = KXRectToKXRectF(bounds);
    const KXColorProfilePtr profile = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    const KXImagePtr picture = makeTestPicture(bounds);
    EXPECT_EQ(KXRawlixDecodeForGPUFromKXImage(picture.get(), profile.get(), kKXRawCurrentProcessVersion, kKXAllThreads,
                                              nullptr, mData.out()),
              kKXNoError);
    // The expectation above records a failure without leaving the constructor. After a failed
    // decode the members stay null, and createNamedImage() answers kKXErrNoObject.
    if (!mData)
        return;
    mRawData = KXDocRawDataCreate(mData.get());
    const auto first = KXMakeShared<KXCoreFilterRAWDecodeStage1>();
    first->setRawDataRef(mRawData.get());
    first->setRawImage(StackSourceImages::rawImage(mData).get());
    first->setProxyImage(StackSourceImages::proxyImage(mData).get());
    mBase = first->outputImage();
    // For chroma data the linear RGB image replaces the filter's output as the base; the maps
    // still come from the filter.
    if (mData->isChroma())
        mBase = KXCoreImage::imageFromKXImage(mData->linearRGBImage());
    mMap = mipsOf("map", first->mapImage());
    mEdgeMap = mipsOf("edge", first->edgeMapImage());
    mHRMap = mipsOf("hr", first->HRMapImage());
}

DevelopCtrlr::~DevelopCtrlr() = default;

KXSharedPtrCpp<KXCoreStackBundleColorTone> DevelopCtrlr::makeColorTone() const
{
    auto bundle = KXDynamicCast<KXCoreStackBundleColorTone>(
        makeBundle("bundle_color_tone", {"KXCoreFilterRAWDecodeStage2", "KXCoreFilterColorEnhancer"}));
    EXPECT_TRUE(bundle);
    if (bundle)
        EXPECT_EQ(bundle->configure(mRawData.get()), kKXNoError);
    return bundle;
}
