/*
 * Turns a stack into a property dictionary or XML data and reads it back. Writing runs from
 * `createArchive` through `createInfo` to the model, and a delegate decides whether the target
 * bundle is added. The reading calls all end in `configureInfo`, which fills a new model, swaps it
 * in and only then restores the target and the original rectangle. Target keys are written and
 * read here and not by the model, so the two sides must be changed together.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFString.h"

#include <QDebug>

#include <cstdio>

namespace {

const CFStringRef kTargetGroupID = CFSTR("target_group_id");
const CFStringRef kTargetBundleIndex = CFSTR("target_bundle_index");
const CFStringRef kInsertEffectsGroup = CFSTR("insert_effects_group");

/// Writes the target of the stack, and with it the empty nodes and segment maps, for one call.
class TargetArchiveDelegate final : public IKXCoreStackCreateArchiveDelegate {
public:
    bool saveTargetInfo() override { return true; }
    bool saveSegmentMap() override { return true; }
};

} // namespace

// A model without dimensions first gets those of the original rectangle, so writing an archive can
// alter the model. `info` stays null on failure, and on success the caller owns the dictionary.
int KXCoreStackCtrlr::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, __CFDictionary*& info)
{
    info = nullptr;
    if (mStackModel->dimensions() == _KXSize {0, 0}) {
        const _KXRect rect = KXRectFToKXRectISQ(mOrigRectAt100);
        mStackModel->setDimensions(rect.width, rect.height);
        mStackModel->setOrientation(orientation());
    }
    CFMutableDictionaryPtr dictionary;
    KX_TRY(mStackModel->createInfo(delegate, dictionary));
    // The target is written only when there is one and the delegate asks for it; a null delegate
    // means an archive without a target.
    if (mTargetBundle && delegate && delegate->saveTargetInfo()) {
        if (auto* group = dynamic_cast<KXCoreStackGroup*>(mTargetBundle->parent())) {
            // A target in the layer group is merely reported on the console; its group and index
            // are still written.
            if (group->classID() == QLatin1String("group_layer"))
                std::fputs("should not be here\n", stdout);
            KXUtilsCFDictionarySetValueCFStringRef(dictionary.get(), kTargetGroupID,
                                                   CFString::make(group->classID()).get());
            KXUtilsCFDictionarySetValueInt(dictionary.get(), kTargetBundleIndex, group->indexOfNode(mTargetBundle));
        }
        // Stands outside the group test, so the flag is kept even when the target's parent is not
        // a group.
        KXUtilsCFDictionarySetValueBool(dictionary.get(), kInsertEffectsGroup, insertEffectsGroupAtTarget());
    }
    info = dictionary.detach();
    return kKXNoError;
}

int KXCoreStackCtrlr::createArchive(IKXCoreStackCreateArchiveDelegate* delegate, const __CFData*& archive)
{
    archive = nullptr;
    KXSharedPtrC<__CFDictionary> info;
    KX_TRY(createInfo(delegate, info.outRef()));
    // The caller owns the returned data. A null result is reported as `kKXErrMemory`, whatever the
    // cause.
    archive = KXUtilsCreateXMLData(info.get());
    KX_REQUIRE(archive, kKXErrMemory);
    return kKXNoError;
}

int KXCoreStackCtrlr::createArchiveWithTarget(const __CFData*& archive)
{
    const auto delegate = KXMakeShared<TargetArchiveDelegate>();
    KX_TRY(createArchive(delegate, archive));
    return kKXNoError;
}

int KXCoreStackCtrlr::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, const __CFDictionary* info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    KX_TRY(configureInfo(delegate, info));
    return kKXNoError;
}

// Reads without a delegate, as does the short form of `loadArchive`.
int KXCoreStackCtrlr::loadInfo(const __CFDictionary* info)
{
    return loadInfo(nullptr, info);
}

int KXCoreStackCtrlr::loadArchive(IKXCoreStackLoadArchiveDelete* delegate, const __CFData* archive)
{
    KX_REQUIRE(archive, kKXErrBadParam);
    KX_TRY(configureArchive(delegate, archive));
    return kKXNoError;
}

int KXCoreStackCtrlr::loadArchive(const __CFData* archive)
{
    return loadArchive(nullptr, archive);
}

int KXCoreStackCtrlr::configureArchive(IKXCoreStackLoadArchiveDelete* delegate, const __CFData* archive)
{
    KX_REQUIRE(archive, kKXErrNoObject);
    // Data that does not yield a dictionary ends here with `kKXErrMemory`, before the current
    // model is touched.
    const auto info = KXSharedPtrC<CFMutableDictionaryRef>::adopt(KXUtilsCreateDictionaryFromXMLData(archive));
    KX_REQUIRE(info, kKXErrMemory);
    KX_TRY(configureInfo(delegate, info.get()));
    return kKXNoError;
}

int KXCoreStackCtrlr::configureInfo(IKXCoreStackLoadArchiveDelete* delegate, const __CFDictionary* info)
{
    KX_REQUIRE(info, kKXErrNoObject);

    // The archive is read into a fresh model, which takes the place of the old one only once the whole archive was
    // read: a damaged archive leaves the stack as it was instead of half emptied. What an archive may leave out keeps
    // the old model's value, as when the old model itself read the archive.
    KXCoreStackModel* old = mStackModel.get();
    auto model = KXMakeShared<KXCoreStackModel>();
    model->setStackCtrlr(this);
    model->setModelID(old->modelID());
    model->setExploreGuid(old->exploreGuid());
    model->setDimensions(old->dimensions());
    model->setOrientation(old->orientation());
    model->setPhotoSettingRawData(old->photosettingRawData());
    model->setSubjectMaskVersion(old->subjectMaskVersion());
    model->setCompresedSegmentMap(old->compressedSegmentMap());
    // The rejected model loses its link to this controller before it is released, and the old one
    // stays in place.
    if (const int status = model->loadInfo(delegate, info); status != kKXNoError) {
        model->setStackCtrlr(nullptr);
        return KX_LOGGED(status);
    }
    // Has to precede the assignment, which may release the old model and leave `old` dangling. If
    // something else still holds that model, it no longer refers to this controller.
    old->setStackCtrlr(nullptr);
    mStackModel = std::move(model);

    // Runs after the swap because `groupWithClassID` searches the current model. An unknown group,
    // a negative index or an index without a bundle leaves the target unchanged, as does an
    // archive without these keys; a caller that needs a target in the new model then sets one
    // itself.
    if (CFDictionaryContainsKey(info, kTargetGroupID)) {
        const int index = KXUtilsCFDictionaryGetValueInt(info, kTargetBundleIndex);
        const QString groupID = CFStringToQString(KXUtilsCFDictionaryGetValueCFStringRef(info, kTargetGroupID));
        if (KXCoreStackGroup* group = groupWithClassID(groupID)) {
            if (index < 0)
                qDebug() << "Should not be here";
            else if (KXCoreStackBundle* bundle = group->bundleAtIndex(index))
                setTargetBundle(bundle);
        }
    }
    // An archive without the key leaves the current setting alone.
    bool insertEffects = false;
    if (KXUtilsCFDictionaryGetValueBoolIfPresent(info, kInsertEffectsGroup, &insertEffects))
        setInsertEffectsGroupAtTarget(insertEffects);
    // Only an empty original rectangle is filled from the archive: dimensions of 4000 × 3000 give
    // {0, 0, 4000, 3000}. A rectangle that is already set wins, along with its orientation.
    if (KXRectFEmpty(mOrigRectAt100)) {
        const _KXSize size = mStackModel->dimensions();
        mOrigRectAt100 = {0, 0, float(size.width), float(size.height)};
        mOriginalOrientation = mStackModel->orientation();
    }
    mHasArchive = true;
    return kKXNoError;
}
