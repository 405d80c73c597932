/*
 * Holds the groups of one edit stack, writes them to and reads them from a dictionary, and
 * composes their image. Rendering runs from the highest child index down to 0, with the output of
 * one group as the input of the next, and the invalidating methods walk the bundles in that same
 * order. So the "last" group or bundle is the one that renders first, and a change there affects
 * what comes after it. The photo settings travel in the same dictionary as the nodes, but are
 * written only while a stack controller is set.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"

KXCoreStackModel::KXCoreStackModel()
    : KXCoreStackNode(kKXCoreStackNodeTypeModel, kKXCoreStackKeyGroups, kKXCoreStackNodeTypeGroup)
{
    setSortByWeight(true);
    setStackCache(KXMakeShared<KXCoreStackCache>().get());
}

KXCoreStackModel::~KXCoreStackModel() = default;

void KXCoreStackModel::setDimensions(_KXSizeF size)
{
    mDimensions = KXSizeFToKXSize(size);
}

void KXCoreStackModel::setCompresedSegmentMap(CFDataRef data)
{
    mCompressedSegmentMap = CFDataPtr::retain(data);
}

int KXCoreStackModel::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    // The base class fills in the node's own part first; the model's keys are then added to the
    // same dictionary.
    if (const int status = KXCoreStackNode::createInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    KXUtilsCFDictionarySetValueInt(info, kKXCoreStackKeyModelVersion, kModelVersion);
    // A null delegate means no restriction, here and in the tests below, so the model ID, segment
    // map and mask settings are then written as far as the model has them.
    if (!mModelID.isEmpty() && (!delegate || delegate->modelSettings()))
        KXQtStringUtils::setValueCFString(info, kKXCoreStackKeyModelID, mModelID);
    if (mStackCtrlr) {
        KXUtilsCFDictionarySetValueBool(info, kKXCoreStackKeyPhotoSettingRawData, mPhotoSettingRawData);
        KXUtilsCFDictionarySetValueInt(info, kKXCoreStackKeyPhotoSettingDimensionWidth, mDimensions.width);
        KXUtilsCFDictionarySetValueInt(info, kKXCoreStackKeyPhotoSettingDimensionHeight, mDimensions.height);
        KXUtilsCFDictionarySetValueInt(info, kKXCoreStackKeyPhotoSettingOrientation, int(mOrientation));
        if (mCompressedSegmentMap && (!delegate || delegate->saveSegmentMap()))
            info->set(kKXCoreStackKeyCompressedSegmentMap, mCompressedSegmentMap.get());
    }
    // The mask settings go out without a delegate or in the compare context; in other contexts
    // they are left out. A subject mask version of 0 is not written even then, while the sky mask
    // method is.
    const bool photoContext = !delegate || delegate->context() == kKXCoreStackArchiveContextPhotoSettingsCompare;
    if (mSubjectMaskVersion > 0 && photoContext)
        KXUtilsCFDictionarySetValueInt(info, kKXCoreStackKeySubjectMaskVersion, mSubjectMaskVersion);
    if (photoContext)
        KXUtilsCFDictionarySetValueInt(info, kKXCoreStackKeySkyMaskMethod, int(mSkyMaskMethod));
    return kKXNoError;
}

int KXCoreStackModel::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    // Loading replaces the groups, so the old ones go before the base class reads the new ones. A
    // failure after this leaves the model without its former children.
    removeAllChildren();
    if (const int status = KXCoreStackNode::loadInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    mVersion = KXUtilsCFDictionaryGetValueInt(info, kKXCoreStackKeyModelVersion);
    if (CFDictionaryContainsKey(info, kKXCoreStackKeyModelID))
        mModelID = KXQtStringUtils::createQStringFromCFStringRef(
            KXUtilsCFDictionaryGetValueCFStringRef(info, kKXCoreStackKeyModelID));
    if (CFDictionaryContainsKey(info, kKXCoreStackKeyPhotoSettingRawData)) {
        mPhotoSettingRawData = KXUtilsCFDictionaryGetValueBool(info, kKXCoreStackKeyPhotoSettingRawData);
        // Records that the key was there, which the value alone cannot tell, since false may also
        // mean that nothing was loaded.
        mHasPhotoSettingRawDataKey = true;
    }
    // The orientation key vouches for the dimensions as well, because createInfo writes the three
    // together. Without it the present values stay.
    if (CFDictionaryContainsKey(info, kKXCoreStackKeyPhotoSettingOrientation)) {
        mOrientation
            = KXMetaDataOrientation(KXUtilsCFDictionaryGetValueInt(info, kKXCoreStackKeyPhotoSettingOrientation));
        mDimensions = {KXUtilsCFDictionaryGetValueInt(info, kKXCoreStackKeyPhotoSettingDimensionWidth),
                       KXUtilsCFDictionaryGetValueInt(info, kKXCoreStackKeyPhotoSettingDimensionHeight)};
    }
    // Assigned whether or not the key is there, so a map from an earlier load does not linger,
    // unlike the model ID, which keeps its value when its key is missing.
    mCompressedSegmentMap
        = CFDataPtr::retain(CFCast<CFData>(CFDictionaryGetValue(info, kKXCoreStackKeyCompressedSegmentMap)));
    if (CFDictionaryContainsKey(info, kKXCoreStackKeySubjectMaskVersion))
        mSubjectMaskVersion = KXUtilsCFDictionaryGetValueInt(info, kKXCoreStackKeySubjectMaskVersion);
    // Up to and including the base version the method is forced to 0, even if the dictionary has a
    // value for it. In a later version a missing key leaves the present method.
    if (mVersion > kSkyMethodBaseVersion) {
        if (CFDictionaryContainsKey(info, kKXCoreStackKeySkyMaskMethod))
            mSkyMaskMethod = SkyMaskMethod(KXUtilsCFDictionaryGetValueInt(info, kKXCoreStackKeySkyMaskMethod));
    } else {
        mSkyMaskMethod = SkyMaskMethod(0);
    }
    return kKXNoError;
}

void KXCoreStackModel::childChanged(KXCoreStackNode*, CFStringRef)
{
    if (mStackCtrlr)
        mStackCtrlr->childChanged(QString());
}

int KXCoreStackModel::makeUnique(const QString& fromID, const QString& toID)
{
    if (const int status = KXCoreStackNode::makeUnique(fromID, toID); status != kKXNoError)
        return KX_LOGGED(status);
    // Set after the nodes were renamed without error, and whatever the ID was before, even if it
    // differs from `fromID`.
    mModelID = toID;
    return kKXNoError;
}

int KXCoreStackModel::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    KXCoreStackNode::containerRectChanged(oldRect, newRect);
    // The rects are passed by reference, so what one child writes into them is what the next one
    // reads. The first failure ends the walk, with the earlier children already changed.
    for (KXCoreStackNode* child : children())
        if (const int status = child->containerRectChanged(oldRect, newRect); status != kKXNoError)
            return KX_LOGGED(status);
    return kKXNoError;
}

void KXCoreStackModel::visit(IKXCoreStackTraversalDelegate* delegate)
{
    delegate->willVisitModel(this);
    // Goes through the children from index 0 up, the reverse of the order in which createImage
    // renders them.
    for (KXCoreStackNode* child : children())
        child->visit(delegate);
    delegate->didVisitModel(this);
}

int KXCoreStackModel::createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& output)
{
    output = nullptr;
    KX_REQUIRE(input, kKXErrBadParam);
    // `current` owns the intermediate image, so an early return on failure releases it and
    // `output` stays null. If no group can draw, the caller gets the input itself with a reference
    // of its own.
    KXSharedPtrCpp<KXCoreImage> current = KXRetain(input);
    for (int i = childCount() - 1; i >= 0; --i) {
        auto* group = dynamic_cast<KXCoreStackGroup*>(children()[size_t(i)]);
        if (group && group->canDraw()) {
            KXSharedPtrCpp<KXCoreImage> out;
            if (const int status = group->createImage(params, current, out.outRef()); status != kKXNoError)
                return KX_LOGGED(status);
            current = std::move(out);
        }
        // Asked after a skipped group as well, so a requested end point is honoured even where
        // nothing was drawn.
        if (current && params.shouldEndImageCreationHere(nullptr))
            break;
    }
    output = current.detach();
    return kKXNoError;
}

KXCoreStackGroup* KXCoreStackModel::groupWithClassID(const QString& classID) const
{
    // Null also when the node found is not a group.
    return dynamic_cast<KXCoreStackGroup*>(nodeWithClassID(classID));
}

namespace {

/// The bundles in render order, starting at `from` (or at the first one of a drawable group when null).
template <class Visit>
void walkRenderOrder(const KXCoreStackModel& model, KXCoreStackBundle* from, bool drawableOnly, Visit&& visit)
{
    // Bundles are passed over until `from` turns up, then visited to the end. With groups 0 to 2
    // and `from` in group 1, group 2 is passed over, group 1 is visited from `from` down to its
    // index 0, and then group 0 completely. If `from` is not in the model, nothing is visited.
    bool started = from == nullptr;
    for (int g = model.childCount() - 1; g >= 0; --g) {
        auto* group = dynamic_cast<KXCoreStackGroup*>(model.children()[size_t(g)]);
        if (!group || (drawableOnly && !group->canDraw() && !started))
            continue;
        for (int b = group->childCount() - 1; b >= 0; --b) {
            auto* bundle = dynamic_cast<KXCoreStackBundle*>(group->children()[size_t(b)]);
            if (!bundle)
                continue;
            if (!started && bundle != from)
                continue;
            started = true;
            visit(bundle);
        }
    }
}

} // namespace

KXCoreStackBundle* KXCoreStackModel::lastBundle() const
{
    for (int g = childCount() - 1; g >= 0; --g)
        if (auto* group = dynamic_cast<KXCoreStackGroup*>(children()[size_t(g)]))
            if (KXCoreStackBundle* bundle = group->lastBundle())
                return bundle;
    return nullptr;
}

KXCoreStackBundle* KXCoreStackModel::lastEnabledBundle() const
{
    // Groups that cannot draw are passed over, so the result is where rendering really begins;
    // lastBundle takes them into account.
    for (int g = childCount() - 1; g >= 0; --g)
        if (auto* group = dynamic_cast<KXCoreStackGroup*>(children()[size_t(g)]); group && group->canDraw())
            if (KXCoreStackBundle* bundle = group->lastBundle())
                return bundle;
    return nullptr;
}

void KXCoreStackModel::invalidateAll()
{
    KXCoreStackBundle* start = lastEnabledBundle();
    if (!start)
        return;
    // The walk itself reaches the bundles that render later, so each one needs to invalidate just
    // its own image. Groups that cannot draw are included once the start is found.
    walkRenderOrder(*this, start, false, [](KXCoreStackBundle* bundle) { bundle->invalidateEntireImageNoAbove(); });
}

int KXCoreStackModel::invalidateRenderID(const QString& renderID, KXCoreStackBundle* bundle)
{
    // Bundles that render before the start keep their images for this render ID, since their
    // output does not depend on what follows them.
    KXCoreStackBundle* start = bundle ? bundle : lastEnabledBundle();
    if (!start)
        return kKXNoError;
    walkRenderOrder(*this, start, false, [&](KXCoreStackBundle* each) { each->invalidateKey(renderID); });
    return kKXNoError;
}
