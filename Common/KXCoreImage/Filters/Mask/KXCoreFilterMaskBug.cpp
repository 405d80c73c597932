/*
 * Applies a gradient mask model to an image, on the GPU through uniforms or on the CPU through
 * KXEffectsMultiplyByBugMask. Both paths draw the model's values from renderUniforms, which adds
 * the extent at the render scale. The model and the extent are members, not parameters, so copy
 * carries both, while createInfo and loadInfo handle the model's keys alone.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterMaskBug.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsBugMask.h"

const KXFilterDefinition KXCoreFilterMaskBug::kDefinition {
    .className = "KXCoreFilterMaskBug",
    .displayName = "MaskBug",
    .name = "MaskBug",
    .params = {hiddenParam(kKXMaskBugSelected, false)},
    .vertex = KX_KERNEL(MaskBug_vert),
    .fragment = KX_KERNEL(MaskBug_frag),
};

KX_REGISTER_FILTER(KXCoreFilterMaskBug);

KXCoreFilterMaskBug::KXCoreFilterMaskBug() = default;

void KXCoreFilterMaskBug::copy(const KXCoreFilter* from)
{
    // A source of another class leaves the extent and the model as they were.
    if (const auto* source = copyBase(from)) {
        mExtent = source->mExtent;
        // The old model is dropped first, so a source without one leaves none here. Otherwise the
        // copy gets a model of its own, and later edits to the source's model do not change it.
        mModel = nullptr;
        if (source->mModel) {
            mModel = KXMakeShared<TelarBugModel>();
            mModel->copyFrom(*source->mModel);
        }
    }
}

std::string KXCoreFilterMaskBug::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("IDENTITY filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

int KXCoreFilterMaskBug::createInfo(CFMutableDictionaryPtr& info) const
{
    KX_TRY(KXCoreFilter::createInfo(info));
    if (!mModel)
        return kKXNoError;
    const CFMutableDictionaryPtr model = mModel->createDictionary();
    KX_REQUIRE(model, kKXErrMemory);
    // The model's entries go straight into the filter's dictionary, not into a nested one, because
    // loadInfo gives the model that same dictionary. A model key equal to a parameter's key would
    // replace it.
    for (const auto& [key, value] : *model)
        info->set(key.get(), value.get());
    return kKXNoError;
}

int KXCoreFilterMaskBug::loadInfo(CFDictionaryRef info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    // A failure in the parameters is logged and the model is still read; the status returned at
    // the end is then the model's.
    const int status = KXCoreFilter::loadInfo(info);
    if (status != kKXNoError)
        KX_LOGGED(status);
    // An existing model is filled in place, so a caller that shares it sees the loaded values.
    if (!mModel) {
        mModel = KXMakeShared<TelarBugModel>();
        if (!mModel)
            return status;
    }
    return KX_LOGGED(mModel->initWithDictionary(info));
}

KXBugModelUniforms KXCoreFilterMaskBug::renderUniforms() const
{
    KXBugModelUniforms uniforms = mModel ? mModel->uniforms() : KXBugModelUniforms {};
    // The extent is kept at 100 % and scaled here: at a scale of 0.5, one of 400 by 300 at the
    // origin becomes 200 by 150.
    uniforms.bounds = KXRectFToKXRectISQ(KXRectFZoom(mExtent, 1, scaleFactor()));
    return uniforms;
}

void KXCoreFilterMaskBug::setUniforms(KXFilterUniforms& uniforms) const
{
    KXFilterUniforms vertex = uniforms.vertexStage();
    // The inverse scale leads from render pixels back to 100 %, the scale of the two extent values
    // below; at a render scale of 0.5 it is 2.
    vertex.set("uScale", 1 / scaleFactor());
    vertex.set("u_imageSize", _KXPointF {mExtent.width, mExtent.height});
    vertex.set("u_tileOriginInImage", _KXPointF {mExtent.x, mExtent.y});
    if (!mModel)
        return;
    // The record's bounds are not passed on; the kernel gets the unscaled extent set above
    // instead.
    const KXBugModelUniforms u = renderUniforms();
    vertex.set("u_center", u.center);
    vertex.set("u_angle", u.angle);
    uniforms.set("u_oneOverRadiusSquared", u.oneOverRadiusSquared);
    uniforms.set("u_gradient", u.gradient);
    uniforms.set("u_feather", u.feather);
    uniforms.set("u_vExtent", u.vExtent);
    uniforms.set("u_hExtent", u.hExtent);
    uniforms.set("u_opacity", u.opacity);
    uniforms.set("u_bInverted", u.bInverted);
}

int KXCoreFilterMaskBug::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    KX_REQUIRE(mModel, kKXErrBadParam);
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    const int status = KXEffectsMultiplyByBugMask(inputPixels(), destination, &integerRect, renderUniforms(), nullptr);
    // A cancelled run is an ordinary end and is returned without a log entry.
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_LOGGED(status);
}
