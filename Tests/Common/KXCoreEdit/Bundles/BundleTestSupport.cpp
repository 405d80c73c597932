/*
 * Provides the helpers the bundle tests share: a small exposure filter, builders for definitions,
 * bundles and grey images, a text form for archives, and a controller that supplies a named image.
 * The filter and the mask kinds are registered while namespace-scope objects are initialised, so
 * bundles can create them by name once tests run. The builders stack up, from definition to bundle
 * to a bundle holding the test filter.
 */
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskDB.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Effects/KXEffectsTone.h"
#include "Platform/Foundation/CFPropertyList.h"

#include <gtest/gtest.h>

#include <cmath>

const KXFilterDefinition KXTestCountingFilter::kDefinition {
    .className = "KXTestCountingFilter",
    .displayName = "Counting",
    .title = "COUNTING",
    .params = {floatParam(kKXTestCountingAmount, "Amount", {.initial = 0, .min = -3, .max = 3})},
    .fragment = KX_KERNEL(Exposure_frag),
};

// The registry takes a test's own class as a host would add one.
const bool sKXTestCountingFilterRegistered = [] {
    // The key must match the class name in the definition and the filter name that
    // makeCountingBundle uses.
    KXCoreFilterMgr::sharedInstance()->addInfo(CFSTR("KXTestCountingFilter"),
                                               &KXCoreFilterMgr::create<KXTestCountingFilter>);
    return true;
}();

namespace {

// Mask groups copy their masks through the node registry.
const int sMaskKinds = KXCoreStackMaskDB::registerMaskKinds();

} // namespace

void KXTestCountingFilter::setUniforms(KXFilterUniforms& uniforms) const
{
    // The amount is an exponent of two: 0 leaves the image as it is, 3 multiplies by 8 and -3 by
    // 0.125. The CPU path computes the same factor, so a change here must be made there too.
    uniforms.set("uAmount", std::exp2(paramFloat(kKXTestCountingAmount)));
}

int KXTestCountingFilter::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KXEffectsExposure(inputPixels(), destination, &integerRect, std::exp2(paramFloat(kKXTestCountingAmount)));
}

KXSharedPtrCpp<KXCoreStackBundleInfo> makeInfo(const QString& classID, const QList<QString>& filters,
                                               bool blendingOptions)
{
    auto info = KXMakeShared<KXCoreStackBundleInfo>();
    info->setBundleClassID(classID);
    info->setBundleName("Name of " + classID);
    info->addFilters(filters);
    info->setBlendingOptions(blendingOptions);
    return info;
}

KXSharedPtrCpp<KXCoreStackBundle> makeBundle(const QString& classID, const QList<QString>& filters,
                                             bool blendingOptions)
{
    KXCoreStackNode* node = KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeBundle, classID);
    // The cast gives null for a node that is not a bundle. EXPECT does not stop the function, so
    // the initialisation below is guarded and the caller may receive null.
    auto bundle = KXAdopt(dynamic_cast<KXCoreStackBundle*>(node));
    EXPECT_TRUE(bundle);
    if (bundle)
        EXPECT_EQ(bundle->initWithBundleInfo(makeInfo(classID, filters, blendingOptions).get()), kKXNoError);
    return bundle;
}

KXSharedPtrCpp<KXCoreStackBundle> makeCountingBundle(float amount)
{
    auto bundle = makeBundle("bundle_test_counting", {"KXTestCountingFilter"});
    bundle->stackItemAtIndex(0)->setParamFloat(kKXTestCountingAmount, amount);
    return bundle;
}

KXSharedPtrCpp<KXCoreImage> makeGreyImage(_KXRect bounds, float grey)
{
    auto spot = KXMakeShared<KXCoreFilterSpotColor>();
    spot->setExtent(KXRectToKXRectF(bounds));
    spot->setColor({grey, grey, grey, 1});
    return spot->outputImage();
}

QString KXTestDescribe(CFDictionaryRef info)
{
    const CFDataPtr xml = CFPropertyListWrite(info, kCFPropertyListXMLFormat_v1_0);
    // A dictionary that cannot be written still gives readable text for a comparison or a message.
    return xml ? QString::fromUtf8(xml->toQByteArray()) : QString("(no property list)");
}

int TestStackCtrlr::createNamedImage(const QString& name, KXCoreStackCreateImageParams& params, KXCoreImage*& out)
{
    // Cleared first, so the caller's pointer is not left with an old value whichever branch
    // follows.
    out = nullptr;
    if (name != QLatin1String("chroma_image"))
        return IKXCoreStackCtrlr::createNamedImage(name, params, out);
    const _KXRectF scaled = KXRectFScale(rect, params.completeScaleFactor());
    // The size is cut to whole pixels, so a scaled width of 50.5 gives 50. Detaching passes the
    // reference to the caller, who must release it.
    out = makeGreyImage({0, 0, int(scaled.width), int(scaled.height)}).detach();
    return kKXNoError;
}
