/*
 * Presents a sub-group of masks as a single mask bundle by passing archiving, geometry changes,
 * image creation, strokes and invalidation down to it. The newest mask sits at index 0 and the
 * oldest comes last: strokes go to the newest, while a tool's composite operation is read from the
 * oldest. The sub-group points back to the bundle as its parent, and setSubGroup and the
 * destructor keep that link in step with ownership. The tool variants differ in how they turn a
 * composite operation into settings of their masks.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleSubGroup.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBlur.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleChisel.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskSubGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QCoreApplication>

namespace {

constexpr CFStringRef kKeySubGroup = CFSTR("sub_group_key");

} // namespace

// Gives every bundle a sub-group from the start, which methods such as rotate and addMaskBundle
// rely on when they use mSubGroup without a null test. The temporary pointer lives until the end
// of the statement, after setSubGroup has taken its own reference.
KXCoreStackMaskBundleSubGroup::KXCoreStackMaskBundleSubGroup()
{
    setSubGroup(KXMakeShared<KXCoreStackMaskSubGroup>().get());
}

KXCoreStackMaskBundleSubGroup::~KXCoreStackMaskBundleSubGroup()
{
    // The sub-group is reference counted and can outlive the bundle, so its pointer back to this
    // object has to be cleared here.
    if (mSubGroup)
        mSubGroup->setParent(nullptr);
}

void KXCoreStackMaskBundleSubGroup::setSubGroup(KXCoreStackMaskSubGroup* subGroup)
{
    // The old sub-group is unlinked while it is still held, since the assignment below may release
    // its last reference. Passing the current sub-group again works too: its parent is cleared and
    // then set back.
    if (mSubGroup)
        mSubGroup->setParent(nullptr);
    mSubGroup = KXRetain(subGroup);
    if (mSubGroup)
        mSubGroup->setParent(this);
}

// Gives null for an index out of range and also for a child that is not a mask bundle. The loops
// in the setCompositeOp methods use that null as their end.
KXCoreStackMaskBundle* KXCoreStackMaskBundleSubGroup::maskAtIndex(int index) const
{
    if (!mSubGroup || index < 0 || index >= mSubGroup->childCount())
        return nullptr;
    return dynamic_cast<KXCoreStackMaskBundle*>(mSubGroup->children()[index]);
}

KXCoreStackMaskBundle* KXCoreStackMaskBundleSubGroup::oldestMask() const
{
    return mSubGroup ? dynamic_cast<KXCoreStackMaskBundle*>(mSubGroup->lastChild()) : nullptr;
}

int KXCoreStackMaskBundleSubGroup::addMaskBundle(KXCoreStackMaskBundle* bundle)
{
    // Inserting at 0 moves the older masks up by one, which makes this bundle the one that
    // addToStroke and endStroke reach.
    KX_TRY(mSubGroup->insertNodeAtIndex(bundle, 0));
    return kKXNoError;
}

int KXCoreStackMaskBundleSubGroup::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackMaskBundle::createInfo(delegate, info));
    CFMutableDictionaryPtr subGroup;
    // The sub-group's archive is nested under its own key, apart from the entries the base class
    // wrote into the same dictionary.
    KX_TRY(mSubGroup->createInfo(delegate, subGroup));
    info->set(kKeySubGroup, subGroup.get());
    return kKXNoError;
}

int KXCoreStackMaskBundleSubGroup::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    // A null info or a missing key both give null here. The sub-group is then left as it is and
    // the load still succeeds if the base class accepts the info.
    const CFDictionaryRef subGroup = info ? info->get<CFDictionaryRef>(kKeySubGroup, nullptr) : nullptr;
    KX_TRY(KXCoreStackMaskBundle::loadInfo(delegate, info));
    if (subGroup)
        KX_TRY(mSubGroup->loadInfo(delegate, subGroup));
    return kKXNoError;
}

int KXCoreStackMaskBundleSubGroup::rotate(const KXCoreRotateParams& params)
{
    KX_TRY(mSubGroup->rotate(params));
    return kKXNoError;
}

// As in rotate, only the sub-group is told of the change; the base class version is not called.
int KXCoreStackMaskBundleSubGroup::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    KX_TRY(mSubGroup->containerRectChanged(oldRect, newRect));
    return kKXNoError;
}

int KXCoreStackMaskBundleSubGroup::createNodeList(std::vector<KXCoreStackNode*>& list)
{
    // The bundle's own nodes are listed before those of its sub-group.
    KX_TRY(KXCoreStackMaskBundle::createNodeList(list));
    KX_TRY(mSubGroup->createNodeList(list));
    return kKXNoError;
}

int KXCoreStackMaskBundleSubGroup::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                    KXSharedPtrCpp<KXCoreImage>& out)
{
    KXCoreImage* image = nullptr;
    // The single-layer path does not take the input image, whereas the normal path hands it on to
    // the sub-group.
    if (params.singleLayerMask())
        KX_TRY(mSubGroup->createImageSingleLayer(params, image));
    else
        KX_TRY(mSubGroup->createImage(params, input, image));
    // The sub-group hands back a raw pointer with a reference that belongs to the caller, so it is
    // adopted and not retained again. If creation fails, the method has already returned and out
    // is unchanged.
    out = KXAdopt(image);
    return kKXNoError;
}

// Makes a deep copy: the sub-group is copied first, then the base class makes the new bundle, and
// the two are joined. On failure copy stays null and the smart pointers release whatever was made;
// on success the caller owns the returned reference.
int KXCoreStackMaskBundleSubGroup::createCopy(KXCoreStackMaskBundle*& copy)
{
    copy = nullptr;
    KXCoreStackMaskSubGroup* subGroupCopy = nullptr;
    KX_TRY(mSubGroup->createCopy(subGroupCopy));
    const KXSharedPtrCpp<KXCoreStackMaskSubGroup> deep = KXAdopt(subGroupCopy);
    KXCoreStackMaskBundle* made = nullptr;
    KX_TRY(KXCoreStackMaskBundle::createCopy(made));
    KXSharedPtrCpp<KXCoreStackMaskBundle> bundle = KXAdopt(made);
    // The cast is unchecked and relies on the base class createCopy making an object of the same
    // class as this one.
    auto* subGroupBundle = static_cast<KXCoreStackMaskBundleSubGroup*>(bundle.get());
    // Replaces the sub-group that the new bundle got in its constructor and makes the bundle the
    // parent of the copied one.
    subGroupBundle->setSubGroup(deep);
    copy = bundle.detach();
    return kKXNoError;
}

int KXCoreStackMaskBundleSubGroup::addToStroke(const StrokeElement& element)
{
    KXCoreStackMaskBundle* newest = maskAtIndex(0);
    if (!newest) {
        return kKXNoError; // A stroke is begun on the tool's mask itself: with none there is nothing to add to.
    }
    // The brush image is reset only after the newest mask has taken the element, so that the next
    // image includes it.
    KX_TRY(newest->addToStroke(element));
    (void)stackCache()->resetBrushImage();
    return kKXNoError;
}

int KXCoreStackMaskBundleSubGroup::endStroke()
{
    KXCoreStackMaskBundle* newest = maskAtIndex(0);
    return newest ? newest->endStroke() : kKXNoError;
}

void KXCoreStackMaskBundleSubGroup::invalidateKey(const QString& renderID)
{
    KXCoreStackMaskBundle::invalidateKey(renderID);
    mSubGroup->invalidateKey(renderID);
}

void KXCoreStackMaskBundleSubGroup::invalidateEntireImage()
{
    KXCoreStackMaskBundle::invalidateEntireImage();
    mSubGroup->invalidateEntireImage();
}

KXCoreStackMaskBundleSubGroupBlur::KXCoreStackMaskBundleSubGroupBlur()
{
    setClassID(kClassID);
    setDefaultName(tr("Blur Tool"));
}

// Add and subtract are the two operations that a blur direction can express.
KXCoreStackMaskCompositeOps KXCoreStackMaskBundleSubGroupBlur::supportedCompositeOps() const
{
    return kKXCoreStackMaskCompositeOpAdd | kKXCoreStackMaskCompositeOpSubtract;
}

KXCoreStackMaskCompositeOp KXCoreStackMaskBundleSubGroupBlur::compositeOp() const
{
    // The oldest mask speaks for the whole tool. With no masks, or if the oldest is not a blur
    // mask, the answer is add.
    const auto* blur = dynamic_cast<const KXCoreStackMaskBundleBlur*>(oldestMask());
    if (!blur)
        return kKXCoreStackMaskCompositeOpAdd;
    return paintModeToCompositeOp(KXCorePaintMode(blur->blurMode()));
}

void KXCoreStackMaskBundleSubGroupBlur::setCompositeOp(KXCoreStackMaskCompositeOp op)
{
    // Every blur mask gets the same direction, so the value later read from the oldest one holds
    // for the others too.
    for (int i = 0; KXCoreStackMaskBundle* mask = maskAtIndex(i); ++i) {
        if (auto* blur = dynamic_cast<KXCoreStackMaskBundleBlur*>(mask))
            blur->setBlurMode(compositeOpToPaintMode(op));
    }
    invalidateEntireImage();
}

KXCoreStackMaskBundleSubGroupChisel::KXCoreStackMaskBundleSubGroupChisel()
{
    setClassID(kClassID);
    setDefaultName(tr("Chisel Tool"));
}

KXCoreStackMaskCompositeOps KXCoreStackMaskBundleSubGroupChisel::supportedCompositeOps() const
{
    return kKXCoreStackMaskCompositeOpAdd | kKXCoreStackMaskCompositeOpSubtract;
}

KXCoreStackMaskCompositeOp KXCoreStackMaskBundleSubGroupChisel::compositeOp() const
{
    const auto* chisel = dynamic_cast<const KXCoreStackMaskBundleChisel*>(oldestMask());
    if (!chisel)
        return kKXCoreStackMaskCompositeOpAdd;
    // Must stay the mirror of setCompositeOp: chiselOut true means add and false means subtract.
    return chisel->chiselOut() ? kKXCoreStackMaskCompositeOpAdd : kKXCoreStackMaskCompositeOpSubtract;
}

void KXCoreStackMaskBundleSubGroupChisel::setCompositeOp(KXCoreStackMaskCompositeOp op)
{
    // Any other operation leaves the masks unchanged, though the image is still invalidated. For
    // example, subtract sets chiselOut to false on each chisel mask, and compositeOp then reports
    // subtract again.
    if (op == kKXCoreStackMaskCompositeOpAdd || op == kKXCoreStackMaskCompositeOpSubtract) {
        for (int i = 0; KXCoreStackMaskBundle* mask = maskAtIndex(i); ++i) {
            if (auto* chisel = dynamic_cast<KXCoreStackMaskBundleChisel*>(mask))
                chisel->setChiselOut(op == kKXCoreStackMaskCompositeOpAdd);
        }
    }
    invalidateEntireImage();
}

KXCoreStackMaskBundleSubGroupRefine::KXCoreStackMaskBundleSubGroupRefine()
{
    setClassID(kClassID);
    setDefaultName(tr("Refine Tool"));
}

KXCoreStackMaskCompositeOp KXCoreStackMaskBundleSubGroupRefine::compositeOp() const
{
    const KXCoreStackMaskBundle* refine = oldestMask();
    return refine ? refine->compositeOp() : kKXCoreStackMaskCompositeOpAdd;
}

void KXCoreStackMaskBundleSubGroupRefine::setCompositeOp(KXCoreStackMaskCompositeOp op)
{
    // Unlike the blur and chisel tools, the operation is stored on the oldest mask alone; newer
    // masks keep their own.
    if (KXCoreStackMaskBundle* refine = oldestMask())
        refine->setCompositeOp(op);
    invalidateEntireImage();
}

// The context string is the key under which Qt looks up the text, so it has to match the context
// in the translation files.
QString KXCoreStackMaskBundleSubGroupBlur::tr(const char* text, const char* disambiguation, int n)
{
    return QCoreApplication::translate("KXCoreStackMaskBundleSubGroupBlur", text, disambiguation, n);
}

QString KXCoreStackMaskBundleSubGroupChisel::tr(const char* text, const char* disambiguation, int n)
{
    return QCoreApplication::translate("KXCoreStackMaskBundleSubGroupChisel", text, disambiguation, n);
}

QString KXCoreStackMaskBundleSubGroupRefine::tr(const char* text, const char* disambiguation, int n)
{
    return QCoreApplication::translate("KXCoreStackMaskBundleSubGroupRefine", text, disambiguation, n);
}
