/*
 * Manages portrait faces held in two places: the children, which are part of the stack, and
 * mFaces, an optional array of faces outside it. An unset array differs from an empty one, and
 * archiving keeps that difference. findFaces fills the array from a search, and
 * insertInactiveFaces moves its faces into the stack through the controller. When a preset is
 * finalized on a loaded image, the target face's settings go onto newly found faces, which then
 * replace the old ones.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupPortrait.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFDictionary.h"

namespace {

// Null for a bundle without the portrait interface; callers skip such bundles.
IKXCoreStackPortraitBundle* portraitOf(KXCoreStackNode* node)
{
    return dynamic_cast<IKXCoreStackPortraitBundle*>(node);
}

/// The bundles of a face array that a search made.
std::vector<KXSharedPtrCpp<KXCoreStackBundle>> bundlesOf(CFArrayRef faces)
{
    std::vector<KXSharedPtrCpp<KXCoreStackBundle>> bundles;
    // A null array gives an empty vector. Each bundle gets a reference of its own, because the
    // callers release the array as soon as this returns.
    for (CFIndex i = 0; faces && i < faces->count(); ++i)
        bundles.push_back(KXSharedPtrCpp<KXCoreStackBundle>::retain(faces->get<KXCoreStackBundle*>(i)));
    return bundles;
}

} // namespace

int KXCoreStackGroupPortrait::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    int target = -1;
    // The target is saved as a child index. It stays -1 without a controller or a target, and a
    // negative index is not written; loadInfo turns the absent key back into -1.
    if (IKXCoreStackCtrlr* ctrlr = stackCtrlr())
        if (KXCoreStackBundle* bundle = ctrlr->targetBundle())
            target = indexOfNode(bundle);
    if (const int status = KXCoreStackNode::createInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    if (target >= 0)
        KXUtilsCFDictionarySetValueInt(info, kKXCoreStackKeyPortraitGroupTargetIndex, target);
    // A set but empty array is written too, so that it loads as set and not as unset.
    if (mFaces) {
        CFMutableArrayPtr faces = CFArray::make();
        for (const auto& face : *mFaces) {
            CFMutableDictionaryPtr faceInfo;
            if (const int status = face->createInfo(delegate, faceInfo); status != kKXNoError)
                return KX_LOGGED(status);
            faces->append(faceInfo.get());
        }
        info->set(kKXCoreStackKeyPortraitGroupFaces, faces.get());
    }
    return kKXNoError;
}

int KXCoreStackGroupPortrait::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    // Faces from an earlier load must not survive; without the key in the archive the array stays
    // unset here.
    mFaces.reset();
    if (const CFArrayRef faces = CFCast<CFArray>(CFDictionaryGetValue(info, kKXCoreStackKeyPortraitGroupFaces))) {
        KXCoreStackBundleInfo* definition = KXCoreStackCtrlr::bundleInfoWithClassIDStatic(
            QLatin1String(PCModel::kGroupPortrait), QLatin1String(PCModel::kBundlePortrait));
        // The new array stays with the faces loaded before a failing one.
        std::vector<KXSharedPtrCpp<KXCoreStackBundle>>& loaded = mFaces.emplace();
        for (CFIndex i = 0; i < faces->count(); ++i) {
            const CFDictionaryRef faceInfo = CFCast<CFDictionary>(faces->at(i));
            // An entry that is no dictionary is skipped, so later faces move up: if entry 1 of
            // three is bad, entry 2 loads as face 1.
            if (!faceInfo)
                continue;
            KXSharedPtrCpp<KXCoreStackBundle> face;
            if (const int status = KXCoreStackCtrlr::createBundleInstance(definition, face.outRef());
                status != kKXNoError)
                return KX_LOGGED(status);
            if (const int status = face->loadInfo(delegate, faceInfo); status != kKXNoError)
                return KX_LOGGED(status);
            loaded.push_back(std::move(face));
        }
    }
    if (const int status = KXCoreStackNode::loadInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    // Children without a stored face array still give a set, empty one. The check follows the base
    // load because the children are counted here.
    if (!mFaces && childCount() > 0)
        mFaces.emplace();
    mTargetIndex = CFDictionaryContainsKey(info, kKXCoreStackKeyPortraitGroupTargetIndex)
                     ? KXUtilsCFDictionaryGetValueInt(info, kKXCoreStackKeyPortraitGroupTargetIndex)
                     : -1;
    return kKXNoError;
}

int KXCoreStackGroupPortrait::finalize(IKXCoreStackCtrlr* ctrlr, bool flag)
{
    // Applying a preset searches the photo for faces, so it waits for a loaded image. Without one
    // the step is skipped, not failed, and the preset mark stays.
    if (auto* stack = dynamic_cast<KXCoreStackCtrlr*>(ctrlr); stack && stack->imageLoaded() && isPreset())
        if (const int status = applyPortraitPreset(); status != kKXNoError)
            return KX_LOGGED(status);
    return KXCoreStackNode::finalize(ctrlr, flag);
}

KXCoreStackBundle* KXCoreStackGroupPortrait::faceAtIndex(int index) const
{
    if (!mFaces || index < 0 || index >= int(mFaces->size()))
        return nullptr;
    return (*mFaces)[size_t(index)];
}

void KXCoreStackGroupPortrait::insertFaceAtIndex(int index, KXCoreStackBundle* face)
{
    if (!face)
        return;
    if (!mFaces)
        mFaces.emplace();
    // An index out of range appends: with two faces, -1, 2 and 7 all add at the end, while 1 puts
    // the face between them. The iterator is taken after the array is sure to exist.
    const auto at = index < 0 || index >= int(mFaces->size()) ? mFaces->end() : mFaces->begin() + index;
    mFaces->insert(at, KXRetain(face));
}

void KXCoreStackGroupPortrait::removeFace(KXCoreStackBundle* face)
{
    if (!mFaces)
        return;
    for (auto it = mFaces->begin(); it != mFaces->end(); ++it)
        if (it->get() == face) {
            // Erasing invalidates the iterator, so the loop ends here; one entry goes, the first
            // that matches.
            mFaces->erase(it);
            return;
        }
}

void KXCoreStackGroupPortrait::removeFaceAtIndex(int index)
{
    if (mFaces && index >= 0 && index < int(mFaces->size()))
        mFaces->erase(mFaces->begin() + index);
}

int KXCoreStackGroupPortrait::insertFaceBundles(KXCoreStackCtrlr* ctrlr, CFArray* faces, KXCoreStackChangeMsg* msg)
{
    if (!faces)
        return kKXNoError;
    // Only a controller inserts a face; none is needed when there are none.
    KX_REQUIRE(ctrlr || faces->count() == 0, kKXErrNoObject);
    for (CFIndex i = 0; i < faces->count(); ++i)
        if (const int status = ctrlr->insertBundleAtIndex(this, -1, faces->get<KXCoreStackBundle*>(i), msg);
            status != kKXNoError)
            return KX_LOGGED(status);
    // Replaces whatever the array held with an empty, set one. This is reached only when every
    // insert has worked; after a failure the array is as it was.
    mFaces.emplace();
    return kKXNoError;
}

int KXCoreStackGroupPortrait::insertInactiveFaces(KXCoreStackChangeMsg* msg)
{
    auto* ctrlr = dynamic_cast<KXCoreStackCtrlr*>(stackCtrlr());
    if (!mFaces || !ctrlr)
        return kKXNoError;
    for (const auto& face : *mFaces)
        if (const int status = ctrlr->insertBundleAtIndex(this, -1, face.get(), msg); status != kKXNoError)
            return KX_LOGGED(status);
    // Clearing keeps the array set: its faces now belong to the stack, and none wait outside it.
    mFaces->clear();
    return kKXNoError;
}

KXCoreStackBundle* KXCoreStackGroupPortrait::targetBundle() const
{
    // The stored index may no longer fit the children. Index 2 with two children falls back to
    // child 0, as -1 does, and an empty group gives null.
    if (mTargetIndex >= 0 && mTargetIndex < childCount())
        return bundleAtIndex(mTargetIndex);
    return bundleAtIndex(0);
}

// One marked face in either place makes the whole group a preset; setIsPreset therefore writes to
// both places, or a leftover face would keep the group marked.
bool KXCoreStackGroupPortrait::isPreset() const
{
    for (KXCoreStackNode* child : children())
        if (const IKXCoreStackPortraitBundle* face = portraitOf(child); face && face->isPreset())
            return true;
    if (mFaces)
        for (const auto& face : *mFaces)
            if (const IKXCoreStackPortraitBundle* portrait = portraitOf(face.get()); portrait && portrait->isPreset())
                return true;
    return false;
}

void KXCoreStackGroupPortrait::setIsPreset(bool preset)
{
    for (KXCoreStackNode* child : children())
        if (IKXCoreStackPortraitBundle* face = portraitOf(child))
            face->setIsPreset(preset);
    if (mFaces)
        for (const auto& face : *mFaces)
            if (IKXCoreStackPortraitBundle* portrait = portraitOf(face.get()))
                portrait->setIsPreset(preset);
}

// Puts the target face's settings on the faces found in the current photo. If three are found, the
// first becomes the only child and the other two wait in mFaces. If none is found, the group ends
// without children and with a set, empty array.
int KXCoreStackGroupPortrait::applyPortraitPreset()
{
    KXCoreStackBundle* templateFace = targetBundle();
    CFMutableDictionaryPtr preset;
    if (templateFace && portraitOf(templateFace)) {
        auto settings = KXMakeShared<PCStackSettings>(QStringList {classID()});
        settings->setGradientMask(templateFace->mask() && templateFace->mask()->hasGradientMasks());
        settings->setContext(kKXCoreStackArchiveContextStyle);
        // The settings are taken now because the template is borrowed and removeAllChildren below
        // may release it.
        if (const int status = templateFace->createInfo(settings, preset); status != kKXNoError)
            return KX_LOGGED(status);
    }
    // The replacement faces are found first; the group's faces stay until that has worked.
    CFArray* array = nullptr;
    if (const int status = searchFaces(dynamic_cast<KXCoreStackCtrlr*>(stackCtrlr()), nullptr, array);
        status != kKXNoError)
        return KX_LOGGED(status);
    std::vector<KXSharedPtrCpp<KXCoreStackBundle>> found = bundlesOf(CFMutableArrayPtr::adopt(array).get());
    // Without a portrait template there are no settings to copy, and the found faces keep the ones
    // they came with.
    if (preset)
        for (const auto& face : found)
            if (const int status = face->reloadInfo(preset); status != kKXNoError)
                return KX_LOGGED(status);
    // The search and the reloads, which can fail, are done by now, so an error in them leaves the
    // old children and faces in place.
    removeAllChildren();
    mFaces = std::move(found);
    if (!mFaces->empty())
        if (auto* ctrlr = dynamic_cast<KXCoreStackCtrlr*>(stackCtrlr())) {
            // This reference keeps the face alive on its own while it moves. It leaves the array
            // only after the insert has worked, so a failed insert does not lose it; without a
            // controller all faces stay in the array.
            KXSharedPtrCpp<KXCoreStackBundle> first = mFaces->front();
            if (const int status
                = ctrlr->insertBundleAtIndex(this, 0, first.get(), static_cast<KXCoreStackChangeMsg*>(nullptr));
                status != kKXNoError)
                return KX_LOGGED(status);
            mFaces->erase(mFaces->begin());
        }
    return kKXNoError;
}

int KXCoreStackGroupPortrait::findFaces(KXCoreStackCtrlr* ctrlr, const Progress* progress)
{
    if (facesSearched())
        return kKXNoError;
    // Reports success without a search and leaves mFaces alone, so a later call can still search
    // once the image is loaded.
    if (!ctrlr->imageLoaded())
        return kKXNoError;
    CFArray* found = nullptr;
    if (const int status = searchFaces(ctrlr, progress, found); status != kKXNoError)
        return KX_LOGGED(status);
    // Assigned only after a successful search. A photo without faces gives a set, empty array.
    mFaces = bundlesOf(CFMutableArrayPtr::adopt(found).get());
    return kKXNoError;
}
