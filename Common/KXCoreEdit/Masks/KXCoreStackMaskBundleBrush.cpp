/*
 * Keeps the user's strokes in a stroke group and renders them into a mask on request. Stroke calls
 * are forwarded to the group, reset the cached brush image when a stroke was begun or extended,
 * and tell the parent chain that something changed. createBrushImage fetches the chroma image,
 * lets the group draw according to the stored operation and then applies the refine options. The
 * group is the live data: the brush mask item is filled just before archiving, read just after
 * loading, and emptied again both times.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBrush.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskToolStrokes.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackStrokeGroup.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>
#include <QTextStream>

// The brush mask must be the first item, since brushMaskFilter looks it up at index 0.
KXCoreStackMaskBundleBrush::KXCoreStackMaskBundleBrush()
    : mStrokeGroup(KXMakeShared<KXCoreStackStrokeGroup>())
{
    (void)KX_LOGGED(insertFilterWithClassNameAtIndex(CFSTR("KXCoreFilterBrushMask"), nullptr, -1));
    setClassID(kClassID);
    mStrokeGroup->setParent(this);
    setDefaultName(QCoreApplication::translate("KXCoreStackMaskBundleBrush", "Brush"));
}

KXCoreStackMaskBundleBrush::~KXCoreStackMaskBundleBrush()
{
    // The group is reference counted and may outlive this bundle if someone else holds it, so its
    // pointer back to the bundle is cleared here.
    mStrokeGroup->setParent(nullptr);
}

KXCoreFilterBrushMask* KXCoreStackMaskBundleBrush::brushMaskFilter() const
{
    return KXCoreStackMaskItemFilter<KXCoreFilterBrushMask>(*this, 0);
}

int KXCoreStackMaskBundleBrush::strokeCount() const
{
    return mStrokeGroup ? mStrokeGroup->childCount() : 0;
}

KXSharedPtrCpp<KXCoreFilterBrushMask> KXCoreStackMaskBundleBrush::createBrushMaskFilter() const
{
    return mStrokeGroup->createBrushMask(false);
}

void KXCoreStackMaskBundleBrush::setBrushMaskFilter(KXCoreFilterBrushMask* filter)
{
    (void)KX_LOGGED(mStrokeGroup->loadFromBrushMask(filter, false));
    // The parent may be missing or of another type, in which case the strokes are still replaced
    // and no group is told.
    if (auto* group = dynamic_cast<KXCoreStackMaskGroup*>(parent()))
        group->invalidateBundle(this);
}

int KXCoreStackMaskBundleBrush::beginStroke(KXCoreFilterBrushMaskParams& params, const StrokeElement& element)
{
    const int status = mStrokeGroup->beginStroke(params, element);
    // The cached image is reset only when the group accepted the stroke, whereas the change notice
    // below goes out even on failure.
    if (status == kKXNoError)
        (void)stackCache()->resetBrushImage();
    childChanged(this, nullptr);
    return KX_LOGGED(status);
}

int KXCoreStackMaskBundleBrush::addToStroke(const StrokeElement& element)
{
    const int status = mStrokeGroup->addToStroke(element);
    if (status == kKXNoError)
        (void)stackCache()->resetBrushImage();
    childChanged(this, nullptr);
    return KX_LOGGED(status);
}

int KXCoreStackMaskBundleBrush::endStroke()
{
    const int status = mStrokeGroup->endStroke();
    childChanged(this, nullptr);
    return KX_LOGGED(status);
}

// Reports the operation as the user sees it, which can differ from the stored one. With Add stored
// and a last stroke that subtracts, the result is Subtract; without strokes it is the stored Add.
// Intersect applies to the mask as a whole, so strokes don't alter it.
KXCoreStackMaskCompositeOp KXCoreStackMaskBundleBrush::compositeOp() const
{
    const KXCoreStackMaskCompositeOp op = KXCoreStackMaskBundle::compositeOp();
    switch (op) {
    case kKXCoreStackMaskCompositeOpAdd:
    case kKXCoreStackMaskCompositeOpSubtract: return mStrokeGroup->hasStrokes() ? mStrokeGroup->compositeOp() : op;
    case kKXCoreStackMaskCompositeOpIntersect: return op;
    default: return kKXCoreStackMaskCompositeOpNone;
    }
}

void KXCoreStackMaskBundleBrush::setCompositeOp(KXCoreStackMaskCompositeOp op)
{
    storeCompositeOp(op);
    // The group is given the mask type of the parent as well as the operation. Without a mask
    // group as parent the error is logged and the type stays None, but the operation is still
    // applied.
    KXCoreStackDefaultMaskType type = kKXCoreStackDefaultMaskNone;
    if (auto* group = dynamic_cast<KXCoreStackMaskGroup*>(parent()))
        type = group->defaultMaskType();
    else
        (void)KX_LOGGED(kKXErrBadData);
    mStrokeGroup->setCompositeOp(op, type);
    invalidateEntireImage();
}

void KXCoreStackMaskBundleBrush::toggleInvert()
{
    mStrokeGroup->toggleInvert();
    childChanged(this, nullptr);
}

int KXCoreStackMaskBundleBrush::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                 KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    KXCoreStackCreateImageParams chromaParams(params.renderID());
    chromaParams.setScaleFactor(params.completeScaleFactor());
    KXCoreImage* chroma = nullptr;
    const int chromaStatus = ctrlr->createNamedImage(QStringLiteral("chroma_image"), chromaParams, chroma);
    // Adopted before the status is checked, so the reference is released on every path out of this
    // method.
    const KXSharedPtrCpp<KXCoreImage> chromaHeld = KXAdopt(chroma);
    if (chromaStatus != kKXNoError)
        return KX_LOGGED(chromaStatus);

    KXCoreImage* image = nullptr;
    // Legacy masks ignore the stored operation and return before the refine step.
    if (params.legacyMask()) {
        KX_TRY(mStrokeGroup->createGroupImage(params, input, chromaHeld, image));
        out = KXAdopt(image);
        return kKXNoError;
    }
    // Asks the base for the stored operation on purpose: the override follows the last stroke. Add
    // and Subtract share one path, because the group itself knows which strokes add and which
    // remove. With None the input is passed on, retained because it is borrowed, and still goes
    // through the refine step.
    switch (KXCoreStackMaskBundle::compositeOp()) {
    case kKXCoreStackMaskCompositeOpNone: out = KXRetain(input); break;
    case kKXCoreStackMaskCompositeOpAdd:
    case kKXCoreStackMaskCompositeOpSubtract:
        KX_TRY(mStrokeGroup->createGroupImage(params, input, chromaHeld, image));
        out = KXAdopt(image);
        break;
    case kKXCoreStackMaskCompositeOpIntersect:
        KX_TRY(mStrokeGroup->createGroupImageIntersect(params, input, chromaHeld, image));
        out = KXAdopt(image);
        break;
    default: return kKXNoError;
    }
    // The call reads out while it writes its result, so the result needs a pointer of its own
    // until the call has succeeded.
    KXSharedPtrCpp<KXCoreImage> refined;
    KX_TRY(createImageWithRefineOptions(params, out, refined));
    out = std::move(refined);
    return kKXNoError;
}

int KXCoreStackMaskBundleBrush::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KXCoreFilterBrushMask* brush = brushMaskFilter();
    // Copies the strokes into the filter item so that the base archives them along with its items.
    KX_TRY(mStrokeGroup->updateBrushMask(brush, false));
    // The status is held back until the item has been emptied, so a failed write doesn't leave a
    // second copy of the strokes behind.
    const int status = KXCoreStackMaskBundle::createInfo(delegate, info);
    (void)brush->clearMask();
    KX_TRY(status);
    return kKXNoError;
}

int KXCoreStackMaskBundleBrush::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackMaskBundle::loadInfo(delegate, info));
    KXCoreFilterBrushMask* brush = brushMaskFilter();
    // The base has just restored the filter item; the strokes move from there into the group, and
    // the item is emptied whether or not that worked.
    const int status = mStrokeGroup->loadFromBrushMask(brush, false);
    (void)brush->clearMask();
    KX_TRY(status);
    return kKXNoError;
}

int KXCoreStackMaskBundleBrush::rotate(const KXCoreRotateParams& params)
{
    // Only the group is turned, as the filter item holds no strokes between archive calls.
    KX_TRY(mStrokeGroup->rotate(params));
    return kKXNoError;
}

int KXCoreStackMaskBundleBrush::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    KX_TRY(KXCoreStackMaskBundle::containerRectChanged(oldRect, newRect));
    KX_TRY(mStrokeGroup->containerRectChanged(oldRect, newRect));
    return kKXNoError;
}

void KXCoreStackMaskBundleBrush::invalidateEntireImage()
{
    KXCoreStackMaskBundle::invalidateEntireImage();
    mStrokeGroup->invalidateEntireImage();
}

void KXCoreStackMaskBundleBrush::invalidateKey(const QString& renderID)
{
    KXCoreStackMaskBundle::invalidateKey(renderID);
    mStrokeGroup->invalidateKey(renderID);
}

void KXCoreStackMaskBundleBrush::createExtendedDescription(int level, QTextStream& out) const
{
    if (strokeCount() > 0)
        out << QString(2 * level, ' ') << QStringLiteral("Stroke Count: %1\n").arg(strokeCount());
}
