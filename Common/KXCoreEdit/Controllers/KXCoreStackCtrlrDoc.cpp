/*
 * Runs the editing stack of a whole document: it keeps the canvas geometry in step with the stack
 * model, manages the crop, text, watermark and dust bundles, and renders the result. Each of these
 * bundles sits in a group of its own, found by class ID and created the first time a make call
 * needs it; the plain getters return null instead of creating. Bundle pointers handed out this way
 * are borrowed, because the groups in the model keep them alive. Rendering runs the model first
 * and then crops, and the text bundle is given the current crop before that so the two stay
 * aligned. The canvas rect at 100% is held here as floats, while the model stores only
 * whole-number dimensions.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleIterator.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleText.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleWatermark.h"
#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMapPoint.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreFilterText.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreStackTextElement.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFString.h"

#include <utility>

// A catalogue entry is a JSON array, split over adjacent raw literals that the compiler joins into
// one string. It ties a filter list to a bundle class ID and a group class ID, so a change to an
// ID here must be matched wherever that ID is looked up.
const char* const KXCoreStackSchema::kCropBundleInfo = R"([{"filters": ["KXCoreFilterRotationTransform", )"
                                                       R"("KXCoreFilterCrop"], "bundle_class_id": "bundle_crop_doc", )"
                                                       R"("group_class_id": "group_crop_doc"}])";
const char* const KXCoreStackSchema::kTextBundleInfo = R"([{"filters": ["KXCoreFilterText"], )"
                                                       R"("bundle_class_id": "bundle_text_doc", )"
                                                       R"("group_class_id": "group_text_doc"}])";
const char* const KXCoreStackSchema::kWatermarkBundleInfo = R"([{"filters": ["KXCoreFilterWatermark"], )"
                                                            R"("bundle_class_id": "bundle_watermark_doc", )"
                                                            R"("group_class_id": "group_watermark_doc"}])";
// With a single filter in the list, insertVisualizeDustStack() can reach the dust filter as stack
// item 0.
const char* const KXCoreStackSchema::kVisualizeDustBundleInfo = R"([{"filters": ["KXCoreFilterDynamicContrast"], )"
                                                                R"("bundle_class_id": "bundle_visualize_dust_doc", )"
                                                                R"("group_class_id": "group_visualize_dust_doc"}])";

namespace {

/// The dust view: dynamic contrast that makes specks stand out.
const std::pair<const char*, float> kDustContrast[] {
    {"DynamicContrastSmall", 1.0f},    {"DynamicContrastMedium", 1.0f},   {"DynamicContrastLarge", 1.0f},
    {"DynamicContrastHilites", -1.0f}, {"DynamicContrastShadows", 1.0f},  {"DynamicContrastWhites", 0.0f},
    {"DynamicContrastBlacks", 0.0f},   {"DynamicContrastVibrance", 0.0f},
};

} // namespace

KXCoreStackCtrlrDoc::KXCoreStackCtrlrDoc()
{
    setRenderWeight(500);
    setCtrlrClassID(kStackCtrlrClassID);
    addAsTransformImageCreator();
}

KXCoreStackCtrlrDoc::~KXCoreStackCtrlrDoc() = default;

// The model gets the integer size derived from the rect, while mCanvasRect100 and the original
// rect keep the float values as passed.
void KXCoreStackCtrlrDoc::setCanvasRect100(const _KXRectF& rect)
{
    const _KXRect whole = KXRectFToKXRectISQ(rect);
    stackModel()->setDimensions(whole.width, whole.height);
    mCanvasRect100 = rect;
    setOrigRectAt100(rect);
}

// Turns the document geometry first and the bundles after it. A bundle that fails ends the walk
// with its error, and by then the canvas, the model size and the orientation are already the
// rotated ones.
int KXCoreStackCtrlrDoc::rotate(const KXCoreRotateParams& params)
{
    mCanvasRect100 = params.mapRect(mCanvasRect100);
    setOrigRectAt100(mCanvasRect100);
    // The int conversion drops a fraction, so a rotated width of 3000.7 is stored as 3000.
    stackModel()->setDimensions(int(params.rotatedWidth), int(params.rotatedHeight));
    stackModel()->setOrientation(params.toOrientation);
    setOriginalOrientation(params.toOrientation);
    // A stack without bundles has nothing more to turn, and the iterator needs a bundle to start
    // from.
    KXCoreStackBundle* last = stackModel()->lastBundle();
    if (!last)
        return kKXNoError;
    KXCoreStackBundleIterator iterator;
    KX_TRY(iterator.initializeFromBundle(last));
    // The walk goes from the last bundle back to the first and ends when previous() returns null.
    // The starting bundle is handled by the loop's own initial value.
    for (KXCoreStackBundle* bundle = last; bundle; bundle = iterator.previous())
        KX_TRY(bundle->rotate(params));
    return kKXNoError;
}

void KXCoreStackCtrlrDoc::resetMapPoint()
{
    KXCoreStackCtrlr::resetMapPoint();
    if (docCtrlr())
        docCtrlr()->resetMapPoint();
}

int KXCoreStackCtrlrDoc::loadInfo(const __CFDictionary* info)
{
    return loadInfo(nullptr, info);
}

// Loads through the base class, then rebuilds the canvas from the dimensions the model now has.
int KXCoreStackCtrlrDoc::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, const __CFDictionary* info)
{
    KX_TRY(KXCoreStackCtrlr::loadInfo(delegate, info));
    const _KXSize size = stackModel()->dimensions();
    // A model with a width or height below 1 carries no usable size, so the canvas rect and
    // original orientation stay as they were. A size of 4000 by 3000 gives a canvas of 0, 0, 4000,
    // 3000.
    if (size.width >= 1 && size.height >= 1) {
        mCanvasRect100 = {0, 0, float(size.width), float(size.height)};
        setOriginalOrientation(stackModel()->orientation());
    }
    return kKXNoError;
}

// Copies by writing the source to an archive and loading it here, so the two controllers share no
// nodes. The cast is unchecked: the source must be a KXCoreStackCtrlrDoc.
int KXCoreStackCtrlrDoc::copy(KXCoreStackCtrlr* source, const KXCoreStackCopyParams& params)
{
    auto* doc = static_cast<KXCoreStackCtrlrDoc*>(source);
    KXSharedPtrC<CFDataRef> archive;
    KX_TRY(doc->createArchive(nullptr, archive.outRef()));
    KX_TRY(loadArchive(archive.get()));
    if (params.unique())
        KX_TRY(makeUnique());
    // This must follow the load. The canvas that loadInfo() derives from the model starts at 0, 0
    // and has whole-number sides, whereas the source's rect may have an offset or fractions.
    mCanvasRect100 = doc->mCanvasRect100;
    mCanvasChanged = doc->mCanvasChanged;
    return kKXNoError;
}

// The caller owns the returned copy and must release it. On failure the copy stays null and the
// half-made controller is released on the way out.
int KXCoreStackCtrlrDoc::createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams& params)
{
    copy = nullptr;
    auto made = KXMakeShared<KXCoreStackCtrlrDoc>();
    KX_TRY(made->copy(this, params));
    copy = made.detach();
    return kKXNoError;
}

// Gives the document a new ID and passes the same old and new pair to the nodes, so references
// between them can be changed consistently. Children of the model that are not groups are skipped.
int KXCoreStackCtrlrDoc::makeUnique()
{
    const QString oldID = modelID();
    const QString newID = KXQtStringUtils::createUniqueID();
    for (KXCoreStackNode* child : stackModel()->children()) {
        auto* group = dynamic_cast<KXCoreStackGroup*>(child);
        if (!group)
            continue;
        for (KXCoreStackNode* node : group->children())
            KX_TRY(node->makeUnique(oldID, newID));
        KX_TRY(group->makeUnique(oldID, newID));
    }
    KX_TRY(stackModel()->makeUnique(oldID, newID));
    // The controller takes the new ID last, so a failure in any node leaves modelID() at the old
    // value.
    setModelID(newID);
    return kKXNoError;
}

int KXCoreStackCtrlrDoc::configure2(__KXProgress* progress)
{
    (void)progress;
    KX_TRY(finalizeModel(true));
    return kKXNoError;
}

// Finds or creates the group of a class ID. The pointer is borrowed, and it is null if the group
// was missing and could not be inserted.
int KXCoreStackCtrlrDoc::makeGroup(const QString& classID, KXCoreStackGroup*& group)
{
    if ((group = groupWithClassID(classID)))
        return kKXNoError;
    auto node = KXAdopt(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeGroup, classID));
    auto* made = static_cast<KXCoreStackGroup*>(node.get());
    made->setClassID(classID);
    // Weight and flags are set before insertion, so the group is complete when it enters the
    // model. A class ID that matches none of these keeps the weight it was created with.
    if (classID == QLatin1String(KXCoreStackSchema::kGroupCrop))
        made->setWeight(KXCoreStackSchema::kGroupCropWeight);
    else if (classID == QLatin1String(KXCoreStackSchema::kGroupText))
        made->setWeight(KXCoreStackSchema::kGroupTextWeight);
    else if (classID == QLatin1String(KXCoreStackSchema::kGroupWatermark))
        made->setWeight(KXCoreStackSchema::kGroupWatermarkWeight);
    else if (classID == QLatin1String(KXCoreStackSchema::kGroupVisualizeDust)) {
        made->setWeight(KXCoreStackSchema::kGroupVisualizeDustWeight);
        made->setSortByWeight(true);
        made->setTemporary(true);
    }
    // The local smart pointer gives up its reference on return, so the group lives on through the
    // model that now holds it.
    KX_TRY(insertGroupAtIndex(made, -1));
    group = made;
    return kKXNoError;
}

namespace {

/// The group's bundle of that class, or a new one from the catalogue appended to the group. Borrowed.
int makeSchemaBundle(KXCoreStackCtrlr* ctrlr, KXCoreStackGroup* group, const char* bundleID, KXCoreStackBundle*& bundle)
{
    bundle = dynamic_cast<KXCoreStackBundle*>(group->nodeWithClassID(bundleID));
    if (bundle)
        return kKXNoError;
    KXSharedPtrCpp<KXCoreStackBundle> made;
    // The catalogue entry is chosen by group and bundle class ID together, so the group must
    // already have its class ID.
    KX_TRY(KXCoreStackCtrlr::createBundleInstance(ctrlr->bundleInfoWithClassID(group->classID(), bundleID),
                                                  made.outRef()));
    KX_TRY(group->insertNodeAtIndex(made, -1));
    bundle = made;
    return kKXNoError;
}

/// Makes the schema's bundle `classID` in `group` when it is missing, as the bundle class `Bundle`.
template <typename Bundle>
int makeSchemaBundleAs(KXCoreStackCtrlr* ctrlr, KXCoreStackGroup* group, const char* classID, Bundle*& bundle)
{
    KXCoreStackBundle* made = nullptr;
    KX_TRY(makeSchemaBundle(ctrlr, group, classID, made));
    bundle = dynamic_cast<Bundle*>(made);
    // A node can carry the right class ID and still be another C++ class. The cast then yields
    // null, and the caller gets an error instead of a pointer of the wrong type.
    KX_REQUIRE(bundle, kKXErrBadData);
    return kKXNoError;
}

/// The bundle `classID` of `group`, as the bundle class `Bundle`, or none.
template <typename Bundle>
Bundle* schemaBundleAs(KXCoreStackGroup* group, const char* classID)
{
    return group ? dynamic_cast<Bundle*>(group->nodeWithClassID(classID)) : nullptr;
}

} // namespace

int KXCoreStackCtrlrDoc::makeCropBundle(KXCoreStackBundleCrop*& bundle)
{
    bundle = nullptr;
    KXCoreStackGroup* group = nullptr;
    KX_TRY(makeGroup(KXCoreStackSchema::kGroupCrop, group));
    return makeSchemaBundleAs(this, group, KXCoreStackSchema::kBundleCrop, bundle);
}

KXCoreStackBundleCrop* KXCoreStackCtrlrDoc::cropBundle()
{
    return schemaBundleAs<KXCoreStackBundleCrop>(groupWithClassID(KXCoreStackSchema::kGroupCrop),
                                                 KXCoreStackSchema::kBundleCrop);
}

// Puts the given bundle in place of the present crop, or simply adds it when there is none.
int KXCoreStackCtrlrDoc::replaceCropBundle(KXCoreStackBundleCrop* bundle)
{
    KX_REQUIRE(bundle, kKXErrNoObject);
    if (KXCoreStackBundleCrop* present = cropBundle())
        KX_TRY(removeBundle(present, nullptr));
    // The class ID is what cropBundle() searches by, so a bundle built elsewhere must be given it
    // to be found later.
    bundle->setClassID(KXCoreStackSchema::kBundleCrop);
    KXCoreStackGroup* group = nullptr;
    // The group is fetched after the removal, so the pointer does not depend on what removing the
    // old bundle did to the group.
    KX_TRY(makeGroup(KXCoreStackSchema::kGroupCrop, group));
    KX_TRY(group->insertNodeAtIndex(bundle, -1));
    return kKXNoError;
}

// Works like makeGroup() but gives the text weight to whatever class ID is passed. For kGroupText
// both functions set the same weight.
int KXCoreStackCtrlrDoc::makeTextGroup(const QString& classID, KXCoreStackGroup*& group)
{
    if ((group = groupWithClassID(classID)))
        return kKXNoError;
    auto node = KXAdopt(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeGroup, classID));
    auto* made = static_cast<KXCoreStackGroup*>(node.get());
    made->setClassID(classID);
    made->setWeight(KXCoreStackSchema::kGroupTextWeight);
    KX_TRY(insertGroupAtIndex(made, -1));
    group = made;
    return kKXNoError;
}

KXCoreStackGroup* KXCoreStackCtrlrDoc::textGroup()
{
    return groupWithClassID(KXCoreStackSchema::kGroupText);
}

int KXCoreStackCtrlrDoc::makeTextBundle(KXCoreStackBundleText*& bundle)
{
    bundle = nullptr;
    KXCoreStackGroup* group = nullptr;
    KX_TRY(makeTextGroup(KXCoreStackSchema::kGroupText, group));
    return makeSchemaBundleAs(this, group, KXCoreStackSchema::kBundleText, bundle);
}

KXCoreStackBundleText* KXCoreStackCtrlrDoc::textBundle()
{
    return schemaBundleAs<KXCoreStackBundleText>(textGroup(), KXCoreStackSchema::kBundleText);
}

int KXCoreStackCtrlrDoc::makeWatermarkBundle(KXCoreStackBundleWatermark*& bundle)
{
    bundle = nullptr;
    KXCoreStackGroup* group = nullptr;
    KX_TRY(makeGroup(KXCoreStackSchema::kGroupWatermark, group));
    return makeSchemaBundleAs(this, group, KXCoreStackSchema::kBundleWatermark, bundle);
}

KXCoreStackBundleWatermark* KXCoreStackCtrlrDoc::watermarkBundle()
{
    return schemaBundleAs<KXCoreStackBundleWatermark>(groupWithClassID(KXCoreStackSchema::kGroupWatermark),
                                                      KXCoreStackSchema::kBundleWatermark);
}

KXSharedPtrCpp<KXCoreStackTextElements> KXCoreStackCtrlrDoc::getTextSettings()
{
    KXCoreStackBundleText* bundle = textBundle();
    return bundle ? bundle->textInfo() : KXSharedPtrCpp<KXCoreStackTextElements>();
}

// Shared path for text edits: it makes sure the text bundle exists, runs the edit on it and then
// notifies. The callback runs before this function returns, so callers may capture their arguments
// by reference.
int KXCoreStackCtrlrDoc::changeText(bool changed, const std::function<void(KXCoreStackBundleText*)>& apply)
{
    KXCoreStackBundleText* bundle = nullptr;
    KX_TRY(makeTextBundle(bundle));
    KX_REQUIRE(bundle, kKXErrMemory);
    apply(bundle);
    // Only edits to the text itself mark the stack as changed. Showing the tool area passes false,
    // yet listeners are still told below.
    if (changed)
        stackChanged(false);
    if (KXCoreStackBroadcaster* listeners = broadcaster(); listeners && listeners->hasListeners()) {
        const auto message = KXMakeShared<KXCoreStackChangeMsg>();
        // A failure to record the change is logged and not returned, since the edit has already
        // been applied.
        KX_LOGGED(message->addChange(kKXCoreStackChangeModify, KXCoreStackSchema::kGroupText, bundle));
        listeners->sendMessage(message);
    }
    return kKXNoError;
}

int KXCoreStackCtrlrDoc::setTextSettings(const KXCoreStackTextElements* elements)
{
    return changeText(true, [elements](KXCoreStackBundleText* bundle) { bundle->setTextInfo(elements); });
}

int KXCoreStackCtrlrDoc::setSettingsForTextElement(const KXCoreStackTextElement* element)
{
    return changeText(true, [element](KXCoreStackBundleText* bundle) { bundle->setTextElement(element); });
}

int KXCoreStackCtrlrDoc::showTextToolArea(const QString& elementID, bool show)
{
    return changeText(false,
                      [&elementID, show](KXCoreStackBundleText* bundle) { bundle->showTextToolArea(elementID, show); });
}

bool KXCoreStackCtrlrDoc::visualizeDust()
{
    // There is no separate flag: the view is on exactly while its group exists.
    return groupWithClassID(KXCoreStackSchema::kGroupVisualizeDust) != nullptr;
}

void KXCoreStackCtrlrDoc::setVisualizeDust(bool visualize)
{
    // Errors can only be logged here because the setter returns nothing. Callers that need the
    // outcome can ask visualizeDust() afterwards.
    KX_LOGGED(visualize ? insertVisualizeDustStack() : removeVisualizeDustStack());
}

int KXCoreStackCtrlrDoc::insertVisualizeDustStack()
{
    KXCoreStackGroup* group = nullptr;
    KX_TRY(makeGroup(KXCoreStackSchema::kGroupVisualizeDust, group));
    // Switching the view on twice keeps the bundle already there, so the contrast is not applied a
    // second time.
    if (group->nodeWithClassID(KXCoreStackSchema::kBundleVisualizeDust))
        return kKXNoError;
    KXSharedPtrCpp<KXCoreStackBundle> bundle;
    KX_TRY(createBundleInstance(bundleInfoWithClassID(group->classID(), KXCoreStackSchema::kBundleVisualizeDust),
                                bundle.outRef()));
    if (KXCoreStackItem* item = bundle->stackItemAtIndex(0); item && item->filter()) {
        // The parameters are written before the bundle is inserted, so it enters the stack with
        // its final values. Zeros are written too, which makes the result independent of the
        // filter's defaults.
        for (const auto& [key, value] : kDustContrast)
            item->filter()->setParamFloat(CFString::make(key).get(), value);
    }
    KX_TRY(insertBundleAtIndex(group, -1, bundle, static_cast<KXCoreStackChangeMsg*>(nullptr)));
    return kKXNoError;
}

int KXCoreStackCtrlrDoc::removeVisualizeDustStack()
{
    KXCoreStackGroup* group = groupWithClassID(KXCoreStackSchema::kGroupVisualizeDust);
    if (!group)
        return kKXNoError;
    // The extra reference keeps the group valid through removeBundle() and removeGroup(),
    // whichever of them drops the model's own reference.
    const auto held = KXSharedPtrCpp<KXCoreStackGroup>::retain(group);
    if (auto* bundle
        = dynamic_cast<KXCoreStackBundle*>(group->nodeWithClassID(KXCoreStackSchema::kBundleVisualizeDust)))
        KX_TRY(removeBundle(bundle, nullptr));
    KX_TRY(removeGroup(group));
    return kKXNoError;
}

// Renders the model, then cuts the result to the filtered image rect. The caller owns the returned
// image.
int KXCoreStackCtrlrDoc::createDocImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& image)
{
    image = nullptr;
    // The rect is kept at 100% and scaled to the requested size: 4000 by 3000 at a factor of 0.25
    // becomes 1000 by 750.
    const _KXRectF rect = KXRectFScale(filteredImageRectAt100(), params.completeScaleFactor());
    // The document's text follows the crop's rotation, and stays out of an image that is asked without text.
    KXCoreStackBundleText* text = textBundle();
    bool hidden = false;
    if (text) {
        if (KXCoreFilterText* filter = text->textFilter()) {
            KXCoreStackBundleCrop* crop = cropBundle();
            // Without a crop bundle a default crop info is set, which clears what an earlier
            // render with a crop may have left in the filter.
            filter->setCropInfo(crop ? crop->cropInfo() : KXCoreStackCropInfo {});
        }
        // Text that is already disabled is left alone and not marked as hidden, so the restore
        // step below cannot switch it on by mistake.
        if (!params.showText() && text->enabled()) {
            text->setEnabled(false);
            hidden = true;
        }
    }
    // The lambda confines the early returns of KX_TRY. Without it, a failed render would leave the
    // function before the text is enabled again.
    const int status = [&] {
        KXSharedPtrCpp<KXCoreImage> model;
        KX_TRY(stackModel()->createImage(params, input, model.outRef()));
        // An uncropped request gets the model's image as it is, skipping the crop step.
        if (params.imageType() == QLatin1String("original_image_uncropped")) {
            image = model.detach();
            return int(kKXNoError);
        }
        KX_TRY(createCroppedImage(params, model, rect, image));
        return int(kKXNoError);
    }();
    if (hidden)
        text->setEnabled(true);
    return status;
}

int KXCoreStackCtrlrDoc::createImageWithTransform(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                  KXCoreImage*& image)
{
    // When a crop bundle exists it does the whole transform, and the base class version is used
    // only without one.
    if (KXCoreStackBundleCrop* crop = cropBundle()) {
        KX_TRY(crop->createTransformedImage(params, input, image));
        return kKXNoError;
    }
    return KXCoreStackCtrlr::createImageWithTransform(params, input, image);
}

// Lays the input over a fill the size of the full canvas and sends the result through the
// document's transform, so the map point image gets the same geometry as the picture.
int KXCoreStackCtrlrDoc::createMapPointImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                             KXCoreImage*& image)
{
    image = nullptr;
    // This uses the canvas rect and not the filtered rect of createDocImage(), because the crop is
    // still to be applied by the transform below.
    const _KXRectF extent = KXRectFScale(mCanvasRect100, params.completeScaleFactor());
    const auto fill = KXMakeShared<KXCoreFilterSpotColor>();
    fill->setExtent(extent);
    fill->setSingleChannelColor(0);
    const KXSharedPtrCpp<KXCoreImage> below = fill->outputImage();
    const auto blend = KXMakeShared<KXCoreFilterBlendingOptions>();
    blend->setInputImageAtIndex(0, input);
    blend->setInputImageAtIndex(1, below);
    // The blend takes the same extent as the fill, so the image spans the whole canvas even where
    // the input covers only part of it.
    blend->setExtent(extent);
    const KXSharedPtrCpp<KXCoreImage> blended = blend->outputImage();
    KX_TRY(createImageWithTransform(params, blended, image));
    return kKXNoError;
}

int KXCoreStackCtrlrDoc::createNamedImage(const QString& name, KXCoreStackCreateImageParams& params,
                                          KXCoreImage*& image)
{
    (void)name, (void)params;
    image = nullptr;
    return kKXNoError;
}
