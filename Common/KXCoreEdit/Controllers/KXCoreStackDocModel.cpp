/*
 * Composes, archives and walks a document's layers by handing the work to one layer group that the
 * model creates and holds. The archive, resource and pixel calls run the base node's part first
 * and then the group's, and an error in the first part ends an archive call. Image creation asks
 * the bottom visible layer and the controller's canvas whether a transparent background is needed.
 * The controller is set from outside, and it must be there before an image is created.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocModel.h"

#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayerGroup.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"

namespace {

const CFStringRef kLayerGroupKey = CFSTR("layer_group_key");

} // namespace

KXCoreStackDocModel::KXCoreStackDocModel()
    : mLayerGroup(KXMakeShared<KXCoreStackLayerGroup>())
{
    setClassID("doc_model");
}

KXCoreStackDocModel::~KXCoreStackDocModel() = default;

KXCoreStackLayer* KXCoreStackDocModel::coveringLayer() const
{
    // With no controller there is no canvas to compare with, so the answer is null. The layer's
    // rectangle must equal the canvas: one that reaches beyond it does not count as covering.
    KXCoreStackLayer* bottom = mLayerGroup->bottomVisibleLayer();
    // Only a bottom layer that hides the whole canvas at full strength may be composed on nothing.
    const bool covers = bottom && mDocCtrlr && !bottom->isTransformed() && !bottom->allowsTransparency()
                     && bottom->opacity() >= 1.0f && bottom->origImageRectAt100() == mDocCtrlr->canvasRectAt100()
                     && !bottom->hasMask();
    return covers ? bottom : nullptr;
}

KXCoreStackLayer* KXCoreStackDocModel::soleCoveringLayer() const
{
    KXCoreStackLayer* covering = coveringLayer();
    if (!covering)
        return nullptr;
    // The layers that the layer group composes: a second one is blended over the first on the whole canvas.
    int composed = 0;
    for (int i = 0; i < mLayerGroup->childCount(); ++i) {
        // A child that is not a layer casts to null and is not counted.
        auto* layer = dynamic_cast<KXCoreStackLayer*>(mLayerGroup->children()[size_t(i)]);
        composed += layer && layer->enabled() && layer->enableOverride();
    }
    // The count alone does not say which layer was counted. With a covering layer whose override
    // is off and one enabled layer above it, the count is 1 but belongs to the upper layer, hence
    // the second test.
    return composed == 1 && covering->enableOverride() ? covering : nullptr;
}

int KXCoreStackDocModel::createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    image = nullptr;
    const _KXRectF canvas = mDocCtrlr->canvasRectAt100();
    KXSharedPtrCpp<KXCoreImage> background;
    if (!coveringLayer()) {
        const auto fill = KXMakeShared<KXCoreFilterSpotColor>();
        fill->setColor({0, 0, 0, 0});
        // The canvas is measured at 100 percent, the image at the scale of the build: 4000 by 3000
        // at a factor of 0.25 needs a fill of 1000 by 750.
        fill->setExtent(KXRectFScale(canvas, params.completeScaleFactor()));
        background = fill->outputImage();
    }
    KX_TRY(mLayerGroup->createImage(params, background, image));
    return kKXNoError;
}

int KXCoreStackDocModel::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackNode::createInfo(delegate, info));
    CFMutableDictionaryPtr group;
    KX_TRY(mLayerGroup->createInfo(delegate, group));
    KXUtilsCFDictionarySetCFDictionary(info.get(), kLayerGroupKey, group.get());
    return kKXNoError;
}

int KXCoreStackDocModel::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackNode::loadInfo(delegate, info));
    // The old layers go before the group reads its dictionary, so a load that fails after this
    // point does not bring them back.
    mLayerGroup->removeAllChildren();
    KX_TRY(mLayerGroup->loadInfo(delegate, KXUtilsCFDictionaryGetCFDictionary(info, kLayerGroupKey)));
    return kKXNoError;
}

void KXCoreStackDocModel::resourceInfo(KXCoreResourceInfo& info) const
{
    KXCoreStackNode::resourceInfo(info);
    mLayerGroup->resourceInfo(info);
}

void KXCoreStackDocModel::removeUnusedCPUPixels()
{
    KXCoreStackNode::removeUnusedCPUPixels();
    mLayerGroup->removeUnusedCPUPixels();
}

void KXCoreStackDocModel::visit(IKXCoreStackTraversalDelegate* delegate)
{
    delegate->willVisitDocModel(this);
    for (KXCoreStackNode* child : children())
        child->visit(delegate);
    // The group is held in its own member, so it is visited explicitly, after the children and
    // still between the two delegate calls.
    mLayerGroup->visit(delegate);
    delegate->didVisitDocModel(this);
}

int KXCoreStackDocModel::saveToDoc(bool flag, __KXDoc* doc)
{
    KX_TRY(mLayerGroup->saveToDoc(flag, doc));
    return kKXNoError;
}

void KXCoreStackDocModel::shouldFlatten(KXCoreStackFlattenInfo& info)
{
    mLayerGroup->shouldFlatten(info);
}
