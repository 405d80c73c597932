/*
 * Builds a sky bundle around a given mask and hands it out through IKXSkyBundleMaker. A static
 * object registers itself as that interface's instance while the program's statics are
 * initialised, so callers need only the interface. The bundle's mask is added before its pixels,
 * fade and filter settings are applied.
 */
#include "Common/KXCoreML/Features/IKXSkyBundleMaker.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSky.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

// ML's sky mask lies below the editing model and has the sky bundle made through its interface.

namespace {

/// The raster compression of the bundle's sky mask: LZW.
constexpr uint32_t kCompressionLZW = 2;
constexpr int kFullFade = 100;

class SkyBundleMaker final : public IKXSkyBundleMaker {
public:
    int makeSkyBundle(__KXImage* mask, float maskScale, KXCorePixelPair* pixelPair, __KXImage* reflectionMask,
                      float horizon, KXCoreStackBundle*& bundle) override
    {
        bundle = nullptr;
        KX_REQUIRE(mask, kKXErrNoObject);
        KXCoreStackBundleInfo* info
            = KXCoreStackCtrlr::bundleInfoWithClassIDStatic(QStringLiteral("group_sky"), QStringLiteral("bundle_sky"));
        KX_REQUIRE(info, kKXErrNotFound);
        KXCoreStackBundle* created = nullptr;
        KX_TRY(KXCoreStackCtrlr::createBundleInstance(info, created));
        const auto made = KXSharedPtrCpp<KXCoreStackBundle>::adopt(created);
        KX_REQUIRE(made, kKXErrNoObject);
        // The inverse scale leads from the mask's size back to full size: a mask made at 0.25 is
        // enlarged by 4, so `maskScale` must not be zero.
        KX_TRY(made->addMaskWithCompressionModeSky(mask, 1.0f / maskScale, kCompressionLZW, {}));
        if (pixelPair)
            made->setBaseMaskPixels(pixelPair);
        KXCoreStackMaskGroup* group = nullptr;
        KX_TRY(made->makeMask(group));
        if (group)
            group->setMaskFade(kFullFade);
        KXCoreStackItem* item = made->stackItemAtIndex(0);
        if (auto* sky = item ? dynamic_cast<KXCoreFilterSky*>(item->filter()) : nullptr) {
            sky->setHorizon(horizon);
            if (reflectionMask) {
                // The rectangle comes from the sky mask's bounds, not the reflection mask's: 1500
                // by 1000 at a scale of 0.25 gives 6000 by 4000.
                const _KXRectF bounds = KXRectToKXRectF(mask->bounds());
                sky->setReflectionMask(reflectionMask, KXRectFScale(bounds, 1.0f / maskScale));
            }
        }
        // Detaching a copy leaves the caller with a reference of its own to release, while `made`
        // drops its reference on return. Earlier failures leave `bundle` null.
        bundle = KXSharedPtrCpp<KXCoreStackBundle>(made).detach();
        return kKXNoError;
    }
};

SkyBundleMaker sSkyBundleMaker;
const bool sRegistered = (IKXSkyBundleMaker::setInstance(&sSkyBundleMaker), true);

} // namespace
