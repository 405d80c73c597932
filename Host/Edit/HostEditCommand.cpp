#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCanvasEffects.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChild.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColor.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDenoiseAI.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleEffects.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLiquify.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleMatchColor.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleRetouch.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleText.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleTransform.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleWatermark.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCmd.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocModel.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBug.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskDB.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBarrelDistortion.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterParametricKeystone.h"
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterClone.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/NDService/KXNDServiceParams.h"
#include "Common/Utilities/KXQtPath.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Host/HostCommand.h"
#include "Host/HostDocument.h"
#include "Host/HostFilterChain.h"
#include "Host/HostGradientSettings.h"
#include "Host/HostOutputBeside.h"
#include "Host/HostOutputGuard.h"
#include "Host/HostProgress.h"
#include "Host/HostRoad.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Effects/KXEffectsWhiteBalance.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/Lens/KXRawLensDatabase.h"
#include "Platform/System/KXSystemMemory.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUndoStack>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include <unistd.h>

// `kxhost edit` opens a photo as a document with its saved settings, adds or changes bundles (each with its masks) as
// undoable commands, saves the settings beside the photo and renders the document upright in sRGB.

namespace {

/// `NAME:KEY=VALUE,...`.
struct Spec {
    QString name;
    QStringList settings;
};

Spec parseSpec(const QString& text)
{
    Spec spec {text.section(':', 0, 0), {}};
    const QString rest = text.section(':', 1);
    if (!rest.isEmpty())
        spec.settings = rest.split(',');
    QStringList keys;
    for (const QString& setting : spec.settings) {
        if (!setting.contains('=') || setting.startsWith('='))
            throw HostError {QString("\"%1\" is not KEY=VALUE").arg(setting)};
        // Only one of two values would be kept, without a word.
        const QString key = setting.section('=', 0, 0);
        if (keys.contains(key))
            throw HostError {QString("%1: %2 is given twice; give it once").arg(spec.name, key)};
        keys << key;
    }
    return spec;
}

/// One bundle of the command line with its masks.
struct BundleSpec {
    Spec bundle;
    std::vector<Spec> masks;
    const KXCoreStackBundleKind* kind = nullptr;
    QString groupID;
    QString classID;
};

/// The kind of a class name (or class ID) that `kxhost bundles` lists, with the module group that offers it.
void findKind(BundleSpec& spec)
{
    for (const KXCoreStackBundleKind* kind : KXCoreStackBundleKinds::sortedKinds()) {
        bool named = spec.bundle.name == QLatin1String(kind->className);
        for (const char* id : kind->classIDs)
            named = named || spec.bundle.name == QLatin1String(id);
        if (!named)
            continue;
        // A class ID names itself first, a class name the kind's own ID; then the kind's other IDs, each in the
        // first module that offers it.
        QList<const char*> ids;
        for (const char* id : kind->classIDs)
            if (spec.bundle.name == QLatin1String(id))
                ids.append(id);
        for (const char* id : kind->classIDs)
            if (!ids.contains(id))
                ids.append(id);
        for (const char* id : ids)
            for (const PCModel::Module& module : PCModel::kCatalogueModules)
                if (KXCoreStackCtrlr::bundleInfoWithClassIDStatic(module.groupClassID, id)) {
                    spec.kind = kind;
                    spec.groupID = QString::fromUtf8(module.groupClassID);
                    spec.classID = QString::fromUtf8(id);
                    return;
                }
    }
    throw HostError {
        QString("%1 is no bundle kind that an editing module offers (see kxhost bundles)").arg(spec.bundle.name)};
}

QString maskClassID(const QString& name)
{
    const KXCoreStackMaskDB* db = KXCoreStackMaskDB::sharedInstance();
    if (db->classIDToMaskID(name) != kKXCoreStackMaskIDNone)
        return name;
    for (const KXCoreStackMaskDef& def : db->moreMenuDefs())
        if (QString(def.name).remove(' ').compare(QString(name).remove(' '), Qt::CaseInsensitive) == 0)
            return def.classID;
    throw HostError {QString("%1 is no mask kind").arg(name)};
}

/// The value of a setting of a bundle's own from its text, of the type that the kind declares for it; the words of a
/// point are separated by ';'.
CFValue ownValueOf(const KXCoreStackBundleSetting& setting, const QString& text)
{
    const QString key = setting.key->toQString();
    const QString type = QString::fromLatin1(setting.type);
    if (type == "string")
        return CFValue(CFString::make(text));
    if (type == "bool") {
        if (text != "true" && text != "false" && text != "1" && text != "0")
            throw HostError {QString("%1 is true or false, not \"%2\"").arg(key, text)};
        return CFValue(text == "true" || text == "1");
    }
    std::vector<double> numbers;
    for (const QString& word : text.split(';')) {
        bool number = false;
        numbers.push_back(word.toDouble(&number));
        if (!number)
            throw HostError {QString("%1: \"%2\" is not a number").arg(key, text)};
        if (!std::isfinite(numbers.back()))
            throw HostError {QString("%1: \"%2\" is not a finite number").arg(key, text)};
    }
    const size_t count = CFRead<_KXPointF>(setting.initial.get()) ? 2 : 1;
    if (numbers.size() != count)
        throw HostError {QString("%1 needs %2 numbers separated by ';'").arg(key).arg(count)};
    if (count == 2)
        return CFValue(_KXPointF {float(numbers[0]), float(numbers[1])});
    if (type == "int32_t") {
        if (numbers[0] != std::trunc(numbers[0]) || std::abs(numbers[0]) > 2147483647.0)
            throw HostError {QString("%1: \"%2\" is no whole number").arg(key, text)};
        return CFValue(int32_t(numbers[0]));
    }
    return CFValue(float(numbers[0]));
}

/// A gradient mask's settings are the keys of its model (such as bugShape, bugCenterRIx, bugHorzRadiusPercent), each
/// checked against its type and range.
void applyGradientSettings(KXCoreStackMaskBundleBug& gradient, const QStringList& settings, const QString& what)
{
    const KXSharedPtrC<__KXPreviewBugModel*> model = KXSharedPtrC<__KXPreviewBugModel*>::adopt(
        gradient.bugModel() ? KXPreviewBugModelCreateCopy(gradient.bugModel()) : KXPreviewBugModelCreate());
    if (!model)
        throw HostError {"cannot make the model of " + what};
    // Both gradient kinds are one class: the kind named gives a new model its shape, unless bugShape sets one.
    if (const uint32_t shape = hostGradientShapeOf(what); !gradient.bugModel() && shape != kKXBugShapeNone)
        KXPreviewBugModelSetBugShape(model.get(), shape);
    const auto start = KXSharedPtrC<CFDictionaryRef>::adopt(KXPreviewBugModelCreateDictionaryFromModel(model.get()));
    const CFMutableDictionaryPtr keys = start ? start->copy() : __CFDictionary::make();
    for (const QString& setting : settings) {
        const HostGradientSetting* known = hostGradientSetting(setting.section('=', 0, 0));
        if (!known)
            throw HostError {QString("%1 has no setting %2").arg(what, setting.section('=', 0, 0))};
        keys->set(CFString::make(known->key).get(), hostGradientValue(*known, setting.section('=', 1)));
    }
    hostCheck(KXPreviewBugModelInitWithDictionary(model.get(), keys.get()), "cannot set the model of " + what);
    gradient.setBugModel(model.get());
}

/// Sets `KEY=VALUE` on whichever filter item of the node has the parameter, or as a setting of the bundle's kind.
void applySettings(KXCoreStackNode& node, const QStringList& settings, const QString& what)
{
    if (auto* gradient = dynamic_cast<KXCoreStackMaskBundleBug*>(&node))
        return applyGradientSettings(*gradient, settings, what);
    auto* bundle = dynamic_cast<KXCoreStackBundle*>(&node);
    for (const QString& setting : settings) {
        const QString key = setting.section('=', 0, 0);
        const CFStringPtr name = CFString::make(key);
        bool done = false;
        // The first item whose filter has the parameter takes it; a bad value fails there.
        for (int index = 0; !done && index < node.childCount(); ++index) {
            auto* filter = bundle ? bundle->filterAtIndex<KXCoreFilter>(index) : nullptr;
            if (!filter || !hostHasParameter(*filter, key))
                continue;
            hostSetParameter(*filter, setting);
            done = true;
        }
        const KXCoreStackBundleSetting* own = bundle && bundle->kind() ? bundle->kind()->setting(name.get()) : nullptr;
        if (!done && own)
            done = bundle->setSetting(name.get(), ownValueOf(*own, setting.section('=', 1))) == kKXNoError;
        if (!done)
            throw HostError {QString("%1 has no setting %2").arg(what, key)};
    }
}

/// The item of the bundle whose filter takes the key, as `applySettings` finds it; -1 for none.
int itemTaking(KXCoreStackBundle& bundle, const QString& key)
{
    for (int index = 0; index < bundle.childCount(); ++index)
        if (auto* filter = bundle.filterAtIndex<KXCoreFilter>(index); filter && hostHasParameter(*filter, key))
            return index;
    return -1;
}

/// A transform bundle draws either its parametric keystone, as a new one does, or the chain of its legacy items, as a
/// document of older versions does. A setting of a legacy item is the user's own, as a legacy control moved in an
/// editor: the bundle draws in the legacy mode, with that item enabled where the chain asks for it (the perspective
/// and the rotation). A setting of the parametric keystone draws in the current mode. The keystone's four corners,
/// marked on the photo in pixels of `photo` (its rectangle at 100 %), are fitted into its sliders, which alone draw: a
/// corner is given with the other three.
void followTransformMode(KXCoreStackBundle& bundle, const BundleSpec& spec, std::optional<_KXRectF> photo)
{
    auto* const transform = dynamic_cast<KXCoreStackBundleTransform*>(&bundle);
    KXCoreStackItem* const parametric = transform ? transform->parametricKeystone() : nullptr;
    if (!parametric)
        return;
    QString legacy;
    QString current;
    for (const QString& setting : spec.bundle.settings) {
        const QString key = setting.section('=', 0, 0);
        const int index = itemTaking(bundle, key);
        if (index == KXCoreStackBundleTransform::kParametricKeystone) {
            current = key;
        } else if (index > KXCoreStackBundleTransform::kBarrelDistortion) {
            legacy = key;
            if (index == KXCoreStackBundleTransform::kPerspective || index == KXCoreStackBundleTransform::kRotation)
                bundle.stackItemAtIndex(index)->setEnabled(true);
        }
    }
    if (!legacy.isEmpty() && !current.isEmpty())
        throw HostError {QString("%1: %2 is a setting of the legacy transform and %3 one of the parametric keystone, "
                                 "which draw in two modes of the bundle: give one or the other")
                             .arg(spec.bundle.name, legacy, current)};
    if (!legacy.isEmpty())
        parametric->setEnabled(false);
    else if (!current.isEmpty())
        parametric->setEnabled(true);

    auto* const keystone
        = bundle.filterAtIndex<KXCoreFilterParametricKeystone>(KXCoreStackBundleTransform::kParametricKeystone);
    const CFStringRef corners[] {kKXParametricKeystoneTopLeft, kKXParametricKeystoneTopRight,
                                 kKXParametricKeystoneBottomLeft, kKXParametricKeystoneBottomRight};
    int given = 0;
    for (const QString& setting : spec.bundle.settings)
        for (const CFStringRef corner : corners)
            given += setting.section('=', 0, 0) == corner->toQString();
    if (!keystone || given == 0)
        return;
    if (given != 4)
        throw HostError {QString("%1: the keystone's corners (ParametricKeystoneTopLeft, TopRight, BottomLeft and "
                                 "BottomRight) are given four together")
                             .arg(spec.bundle.name)};
    if (photo)
        keystone->setKeystoneCorners(keystone->paramKXPointF(corners[0]), keystone->paramKXPointF(corners[1]),
                                     keystone->paramKXPointF(corners[2]), keystone->paramKXPointF(corners[3]), *photo);
}

/// A clone copies from the photo, by an offset in its full-size pixels: an offset that reaches as far as the photo's
/// width or height, or farther, would copy from outside the photo and draw nothing of it.
void checkCloneOffset(KXCoreStackBundle& bundle, const BundleSpec& spec, _KXRectF photo)
{
    for (const QString& setting : spec.bundle.settings) {
        const QString key = setting.section('=', 0, 0);
        const int index = itemTaking(bundle, key);
        auto* const clone = index >= 0 ? bundle.filterAtIndex<KXCoreFilterClone>(index) : nullptr;
        if (!clone || key != kKXCloneFilterOffset->toQString())
            continue;
        const _KXPointF offset = clone->offset();
        if (!(std::abs(offset.x) < photo.width && std::abs(offset.y) < photo.height))
            throw HostError {
                QString("%1: %2 reaches past the photo (%3 x %4 pixels), from which the clone copies; each "
                        "part of the offset lies within its width and height")
                    .arg(spec.bundle.name, setting)
                    .arg(photo.width)
                    .arg(photo.height)};
    }
}

/// Tries the settings of the bundle and its masks on new ones, so that bad input fails before anything is read or
/// written.
void checkSettings(const BundleSpec& spec)
{
    KXSharedPtrCpp<KXCoreStackBundle> bundle;
    hostCheck(KXCoreStackCtrlr::createBundleInstance(
                  KXCoreStackCtrlr::bundleInfoWithClassIDStatic(spec.groupID, spec.classID), bundle.outRef()),
              "cannot make the bundle " + spec.bundle.name);
    applySettings(*bundle, spec.bundle.settings, spec.bundle.name);
    followTransformMode(*bundle, spec, std::nullopt);
    for (const Spec& maskSpec : spec.masks) {
        auto node
            = KXAdopt(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeMaskBundle, maskClassID(maskSpec.name)));
        if (!node)
            throw HostError {QString("cannot make the mask %1").arg(maskSpec.name)};
        applySettings(*node, maskSpec.settings, maskSpec.name);
    }
}

/// A temperature or tint given to the development or colour bundle is the user's own, as a slider moved in an editor:
/// the white balance mode becomes custom, which keeps it, unless the edit gives the mode too.
void followWhiteBalance(KXCoreStackBundle& bundle, KXCoreStackBundle* existing, const BundleSpec& spec)
{
    if (auto* tone = dynamic_cast<KXCoreStackBundleColorTone*>(&bundle)) {
        auto* const stacked = dynamic_cast<KXCoreStackBundleColorTone*>(existing);
        if (tone->rawFilter() && stacked && stacked->rawFilter())
            hostFollowWhiteBalance(*tone->rawFilter(), spec.bundle.settings, *stacked->rawFilter());
        return;
    }
    auto* const color = dynamic_cast<KXCoreStackBundleColor*>(&bundle);
    if (!color)
        return;
    bool balanced = false;
    bool moded = false;
    for (const QString& setting : spec.bundle.settings) {
        const QString key = setting.section('=', 0, 0);
        balanced = balanced || key == QLatin1String("ColorEnhancerTemp") || key == QLatin1String("ColorEnhancerTint");
        moded = moded || key == QLatin1String("white_balance");
    }
    if (balanced && !moded)
        hostCheck(color->setSetting(CFSTR("white_balance"), CFValue(int32_t(kKXEffectsWhiteBalanceCustom))),
                  "cannot set the white balance of " + spec.bundle.name);
}

/// Whether the group is one of the document's own stack, which applies to the whole composed document: its crop, text,
/// watermark and dust view.
bool isDocGroup(const QString& groupID)
{
    for (const char* id : {KXCoreStackSchema::kGroupCrop, KXCoreStackSchema::kGroupText,
                           KXCoreStackSchema::kGroupWatermark, KXCoreStackSchema::kGroupVisualizeDust})
        if (groupID == QLatin1String(id))
            return true;
    return false;
}

/// The stack that holds the bundle's group: the document's own for its fixed groups, each made with its bundle as the
/// document stack makes them, else the target layer's image stack.
KXCoreStackCtrlr* stackFor(KXCoreStackDocCtrlr& docCtrlr, const BundleSpec& spec)
{
    if (KXCoreStackCtrlrDoc* const doc = docCtrlr.docStackCtrlr(); doc && isDocGroup(spec.groupID)) {
        if (spec.groupID == QLatin1String(KXCoreStackSchema::kGroupVisualizeDust)) {
            doc->setVisualizeDust(true);
        } else if (spec.groupID == QLatin1String(KXCoreStackSchema::kGroupCrop)) {
            KXCoreStackBundleCrop* crop = nullptr;
            hostCheck(doc->makeCropBundle(crop), "cannot make the document's crop");
        } else if (spec.groupID == QLatin1String(KXCoreStackSchema::kGroupText)) {
            KXCoreStackBundleText* text = nullptr;
            hostCheck(doc->makeTextBundle(text), "cannot make the document's text");
        } else {
            KXCoreStackBundleWatermark* watermark = nullptr;
            hostCheck(doc->makeWatermarkBundle(watermark), "cannot make the document's watermark");
        }
        return doc;
    }
    KXCoreStackLayer* layer = docCtrlr.targetLayer();
    // A layer's placement, blend mode and opacity are its layer bundle's, in the layer's own stack.
    if (KXCoreStackCtrlr* const placing = layer ? layer->layerStackCtrlr() : nullptr;
        placing && spec.classID == QLatin1String("bundle_layer") && placing->groupWithClassID(spec.groupID))
        return placing;
    KXCoreStackCtrlr* stack = layer ? layer->imageStackCtrlr() : nullptr;
    if (!stack)
        throw HostError {"cannot edit IN: the document has no layer to edit"};
    return stack;
}

/// Adds the bundle to the target layer's image stack, or changes the one of its kind there, as an undoable command.
void editBundle(KXCoreStackDocCtrlr& docCtrlr, const BundleSpec& spec, QUndoStack& undo)
{
    KXCoreStackCtrlr* stack = stackFor(docCtrlr, spec);
    KXCoreStackGroup* group = stack->groupWithClassID(spec.groupID);
    // An application stack makes its own groups, with the weights that order them: a group of no weight would move
    // each time the settings are read back, and the picture with it.
    if (auto* application = dynamic_cast<PCStackCtrlr*>(stack);
        !group && application && application->makeEmptyGroup(spec.groupID, group) != kKXNoError)
        group = nullptr;
    if (!group) {
        auto made = KXAdopt(dynamic_cast<KXCoreStackGroup*>(
            KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeGroup, spec.groupID)));
        if (!made)
            throw HostError {QString("cannot make the group %1").arg(spec.groupID)};
        made->setClassID(spec.groupID);
        hostCheck(stack->insertGroupAtIndex(made, -1), "cannot add the group " + spec.groupID);
        group = made.get();
    }
    KXCoreStackBundle* existing = nullptr;
    for (int index = 0; index < group->childCount() && !existing; ++index)
        if (KXCoreStackBundle* bundle = group->bundleAtIndex(index); bundle && bundle->classID() == spec.classID)
            existing = bundle;

    KXSharedPtrCpp<KXCoreStackBundle> bundle;
    hostCheck(KXCoreStackCtrlr::createBundleInstance(
                  KXCoreStackCtrlr::bundleInfoWithClassIDStatic(spec.groupID, spec.classID), bundle.outRef()),
              "cannot make the bundle " + spec.bundle.name);
    // A part of the development bundle keeps its values in that bundle, as the one of the stack does.
    if (auto* child = dynamic_cast<KXCoreStackBundleChild*>(bundle.get())) {
        auto* const stacked = dynamic_cast<KXCoreStackBundleChild*>(existing);
        if (!stacked || !stacked->parentBundle())
            throw HostError {QString("cannot edit %1: it needs the development bundle of a photo, which this document "
                                     "has none of")
                                 .arg(spec.bundle.name)};
        child->setParentBundle(stacked->parentBundle());
    }
    CFMutableDictionaryPtr before;
    if (existing) {
        hostCheck(existing->createInfo(nullptr, before), "cannot record the bundle " + spec.bundle.name);
        hostCheck(bundle->loadInfo(nullptr, before.get()), "cannot copy the bundle " + spec.bundle.name);
    }
    applySettings(*bundle, spec.bundle.settings, spec.bundle.name);
    checkCloneOffset(*bundle, spec, stack->filteredImageRectAt100());
    followWhiteBalance(*bundle, existing, spec);
    followTransformMode(*bundle, spec, stack->filteredImageRectAt100());
    for (const Spec& maskSpec : spec.masks) {
        KXCoreStackMaskGroup* mask = nullptr;
        hostCheck(bundle->makeMask(mask), "cannot give " + spec.bundle.name + " a mask");
        auto node
            = KXAdopt(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeMaskBundle, maskClassID(maskSpec.name)));
        if (!node)
            throw HostError {QString("cannot make the mask %1").arg(maskSpec.name)};
        applySettings(*node, maskSpec.settings, maskSpec.name);
        // The group walks its masks from the base (its last child) up: each new mask goes on top, and adds to a black
        // base or removes from a white one, as a mask made in the editor does.
        if (auto* maskBundle = dynamic_cast<KXCoreStackMaskBundle*>(node.get()))
            maskBundle->setCompositeOp(mask->defaultCompositeOp({}));
        hostCheck(mask->insertNodeAtIndex(node.get(), 0), "cannot add the mask " + maskSpec.name);
    }

    // The photo's hot sites are repaired when its chroma is built from the sensor data: a changed setting builds it
    // again. A photo without sensor data says that the setting draws nothing here.
    auto* const application = dynamic_cast<PCStackCtrlr*>(stack);
    const auto removesHotPixels = [application] {
        auto* tone = application ? dynamic_cast<KXCoreStackBundleColorTone*>(application->colorBundle()) : nullptr;
        return tone && tone->removeHotPixels();
    };
    const bool removedHotPixels = removesHotPixels();
    if (existing) {
        CFMutableDictionaryPtr after;
        hostCheck(bundle->createInfo(nullptr, after), "cannot record the bundle " + spec.bundle.name);
        auto* command = new KXCoreStackCmdBundleChange(stack, group, existing);
        command->setOrigInfo(before.get());
        command->setInfo(after.get());
        undo.push(command);
    } else {
        undo.push(new KXCoreStackCmdBundleInsert(stack, group, bundle.get()));
    }
    if (application && application->supportsHotPixel() && removesHotPixels() != removedHotPixels) {
        KXCoreStackConfig config;
        hostCheck(application->hotPixelsChanged(config), "cannot develop the photo again for its hot-pixel setting");
    }
}

/// Every watermark bundle of the document, in its layers' stacks and in the document's own.
class WatermarkFinder final : public IKXCoreStackTraversalDelegate {
public:
    std::vector<KXCoreStackBundleWatermark*> found;
    void willVisitBundle(KXCoreStackBundle* bundle) override
    {
        if (auto* watermark = dynamic_cast<KXCoreStackBundleWatermark*>(bundle))
            found.push_back(watermark);
    }
};

/// The watermark's picture isn't part of the settings: each edit that draws a watermark gives it the picture again.
void giveWatermarkPicture(KXCoreStackDocCtrlr& docCtrlr, const QString& picture)
{
    WatermarkFinder finder;
    docCtrlr.visit(&finder);
    if (finder.found.empty())
        throw HostError {"--watermark: the document has no watermark bundle (add KXCoreStackBundleWatermark)"};
    for (KXCoreStackBundleWatermark* watermark : finder.found)
        hostCheck(watermark->setWatermarkImage(KXQtPath(picture)), "cannot read the watermark picture " + picture);
}

/// A watermark that the saved settings hold draws only with the picture that each edit gives it: an edit that gives
/// none says so, unless the edit adds or changes the watermark, whose own line says it.
void sayWatermarkWithoutPicture(KXCoreStackDocCtrlr& docCtrlr, const std::vector<BundleSpec>& specs)
{
    for (const BundleSpec& spec : specs)
        if (spec.groupID == QLatin1String(KXCoreStackSchema::kGroupWatermark))
            return;
    WatermarkFinder finder;
    docCtrlr.visit(&finder);
    if (std::any_of(finder.found.begin(), finder.found.end(),
                    [](KXCoreStackBundleWatermark* bundle) { return bundle->enabled(); }))
        std::fprintf(stderr,
                     "kxhost: the photo's saved watermark (KXCoreStackBundleWatermark) leaves the picture as it "
                     "is: its picture isn't saved with the settings, so --watermark PICTURE gives it\n");
}

/// What a kind needs beyond the photo and its settings, which kxhost can't give it: a render that fails with one of
/// these in the document says so.
const std::map<QString, const char*> kNeeds {
    {"bundle_depth_lighting", "a depth map of the photo, which a depth model makes, and none could be made"},
    {"bundle_double_exposure", "a depth map of the photo, which a depth model makes, and none could be made"},
    {"bundle_healing_brush_stroke", "brush strokes painted on the photo on the canvas"},
};

/// Renders as `render` does; a failure names what a bundle of the edit needed, where that is known, and an empty
/// picture the crop of the edit that leaves none (of no width or height, or wholly outside the photo).
template <class Render>
KXImagePtr renderExplained(const std::vector<BundleSpec>& specs, Render&& render)
{
    try {
        return render();
    } catch (const HostError& error) {
        for (const BundleSpec& spec : specs) {
            if (const auto need = kNeeds.find(spec.classID); need != kNeeds.end())
                throw HostError {QString("cannot render the document: %1 needs %2 (%3)")
                                     .arg(spec.bundle.name, need->second, error.message.section(": ", -1))};
            if (error.message == QLatin1String(kHostEmptyPicture) && spec.kind
                && spec.kind->className == std::string_view("KXCoreStackBundleCrop"))
                throw HostError {QString("cannot render: the crop (%1) leaves no picture").arg(spec.bundle.name)};
        }
        throw;
    }
}

/// What a bundle lacks here, where that is known: a filter that lacks what it draws from (a texture that isn't
/// installed), a colour match without the picture it matches, an AI denoise that no model has run over. `partly` is
/// set where the bundle's other filters still draw, as a black and white conversion does without its grain tile.
struct Missing {
    QString what;
    bool partly = false;
    /// False for a bundle of a temporary group, which the settings leave out.
    bool saved = true;
};

Missing whatIsMissing(KXCoreStackBundle& bundle)
{
    // An AI denoise draws only what its model has made of the photo, off or on.
    if (auto* denoise = dynamic_cast<KXCoreStackBundleDenoiseAI*>(&bundle); denoise && !denoise->isAdjustable())
        return {"it needs a denoise model run over the photo's RAW data, which kxhost doesn't run"};
    // The dust view shows on the canvas of an editor, which asks for the full stack by name; a temporary group holds
    // it.
    if (dynamic_cast<KXCoreStackBundleVisualizeDust*>(&bundle))
        return {"it is a view of the photo's dust on an editor's canvas, which no rendered picture shows", false,
                false};
    if (!bundle.enabled())
        return {};
    // A retouch or a liquify works along the strokes that a user paints on the photo.
    constexpr const char* kStroke
        = "it needs a stroke painted on the photo on an editor's canvas, which a command line "
          "can't paint";
    if (auto* retouch = dynamic_cast<KXCoreStackBundleRetouch*>(&bundle);
        retouch && !retouch->strokeFilter() && !retouch->lineMaskFilter())
        return {kStroke};
    if (auto* liquify = dynamic_cast<KXCoreStackBundleLiquify*>(&bundle); liquify && liquify->strokeCount() == 0)
        return {kStroke};
    if (auto* match = dynamic_cast<KXCoreStackBundleMatchColor*>(&bundle); match && !match->refPixels())
        return {"it needs a reference picture whose colours it takes, which kxhost can't give it"};
    Missing missing;
    bool drawing = false;
    for (int index = 0; index < bundle.childCount(); ++index) {
        const KXCoreStackItem* item = bundle.stackItemAtIndex(index);
        if (!item || !item->enabled() || !item->filter())
            continue;
        if (const char* lacks = item->filter()->missingData(); lacks && missing.what.isEmpty())
            missing.what = QString("it lacks %1").arg(lacks);
        else if (!lacks)
            drawing = true;
    }
    if (!missing.what.isEmpty()) {
        missing.partly = drawing;
        return missing;
    }
    // The overall settings fade the layer's effects against the layer below them: without an effect there is nothing
    // to fade.
    if (dynamic_cast<KXCoreStackBundleOverallSettings*>(&bundle)) {
        auto* const stack = dynamic_cast<KXCoreStackCtrlr*>(bundle.stackCtrlr());
        const KXCoreStackGroup* const effects = stack ? stack->groupWithClassID("group_effects") : nullptr;
        bool effected = false;
        for (int index = 0; effects && effects->enabled() && index < effects->childCount(); ++index)
            effected = effected || (effects->bundleAtIndex(index) && effects->bundleAtIndex(index)->enabled());
        if (!effected)
            return {"it blends the layer's effects (the bundles of group_effects) with the picture below them, and the "
                    "document has no effect"};
    }
    // A transform bundle keeps its barrel distortion with its settings, and draws it in neither mode.
    if (auto* transform = dynamic_cast<KXCoreStackBundleTransform*>(&bundle)) {
        const KXCoreStackItem* const barrel = transform->barrelDistortionStackItem();
        if (barrel && barrel->filter() && !barrel->isKeyDefault(kKXBarrelDistortionAmount))
            return {"its barrel distortion (BarrelDistortionAmount) is kept with its settings, but the bundle draws it "
                    "in neither of its modes",
                    transform->isLegacy()};
    }
    return {};
}

/// Settings that no render draws from, or draws from only with what kxhost can't give: each is kept with the settings
/// and said in a line when an edit gives it. `raw` marks a setting that only a RAW photo's sensor data draws from.
struct Undrawn {
    const char* key;
    const char* why;
    bool raw = false;
};

constexpr const char* kEditorsCrop = "it is the preset that an editor's crop tool shows; the crop rectangle draws";
constexpr const char* kEditorsPicker = "it is kept for an editor's colour picker, and no render reads it";
constexpr const char* kModel = "it needs what a model made of the photo, which kxhost doesn't run";
constexpr const char* kSensor = "it works on a RAW photo's sensor data, which IN has none of";

const Undrawn kUndrawn[] {
    {"ChannelMixerChannel", "it is the channel that an editor's mixer shows; ChannelMixerMixture draws"},
    {"ColorBalanceRange", "it is the tone range that an editor's balance shows; ColorBalanceSettings draws"},
    {"EditColorStyle", kEditorsPicker},
    {"EditColorRgbPointCount", kEditorsPicker},
    {"preset_crop_category", kEditorsCrop},
    {"preset_name_key", kEditorsCrop},
    {"preset_crop_index", kEditorsCrop},
    {"preset_flip_width_height", kEditorsCrop},
    {"preset_horizontal", kEditorsCrop},
    {"vertical_key", kEditorsCrop},
    {"units_key", kEditorsCrop},
    {"crop_mode", kEditorsCrop},
    {"layer_settings_expanded", "it is whether an editor shows the layer's settings"},
    {"SelectedStrokeIndex", "it is the stroke that an editor's liquify tool has selected"},
    {"UseMatchRef", "it takes the colours of a reference picture, which kxhost can't give it"},
    {"ParametricKeystoneScale", "the keystone scales its corrected picture to cover the photo, whatever its scale"},
    {"crop_autocrop_enabled", kModel},
    {"autocrop_ai_image_id", kModel},
    {"local_adjustments_enabled", kModel},
    {"local_adjustments_image_id", kModel},
    {"facetta_enabled", kModel},
    {"facetta_image_id", kModel},
    {"denoise_ai_style", kModel},
    {"RAWDecodeProcessVersionKey", kSensor, true},
    {"RAWDecodeHighlightRecoveryV2Key", kSensor, true},
    {"RAWDecodePickKey", kSensor, true},
    {"RAWDecodeLensApertureKey", kSensor, true},
    {"RAWDecodeLensFocalLengthKey", kSensor, true},
    {"RAWDecodeLensFocalLengthIn35mmKey", kSensor, true},
    {"RAWDecodeDistortionKey", kSensor, true},
    {"RAWDecodeVignetteKey", kSensor, true},
    {"RAWDecodeVignetteMidPointKey", kSensor, true},
    {"RAWDecodeDefringePurpleKey", kSensor, true},
    {"RAWDecodeDefringeGreenKey", kSensor, true},
    {"RAWDecodeMaskingKey", kSensor, true},
    {"RAWDecodeDenoiseLumaRadiusKey", kSensor, true},
    {"RAWDecodeDenoiseChromaRadiusKey", kSensor, true},
    {"RAWDecodeDenoiseVersionKey", kSensor, true},
    {"RAWDecodeRemoveHotPixelsKey", kSensor, true},
};

/// The settings whose positive values are film grain, drawn from the default tile of a film grain filter.
constexpr const char* kGrainSettings[] {"AdjustmentRawNoise", "ToneEnhancerNoise"};

/// Why a setting of `kGrainSettings` at a positive value draws nothing. Empty where the setting draws, or is no grain.
QString grainWithoutItsTile(const QString& setting)
{
    const QString key = setting.section('=', 0, 0);
    if (std::none_of(std::begin(kGrainSettings), std::end(kGrainSettings),
                     [&key](const char* grain) { return key == QLatin1String(grain); })
        || !(setting.section('=', 1).toFloat() > 0))
        return {};
    return hostGrainWithoutItsTile();
}

/// Says, for each setting of the edit that `kUndrawn` names, why it draws nothing here, unless its bundle's reason has
/// been said (`said`, by class ID). `saving` tells whether the settings will be saved.
void sayWhatIsUndrawn(KXCoreStackDocCtrlr& docCtrlr, const std::vector<BundleSpec>& specs,
                      const std::set<QString>& said, bool saving)
{
    // The development bundle's RAW filter knows whether the photo has sensor data.
    KXCoreStackLayer* const layer = docCtrlr.targetLayer();
    KXCoreStackCtrlr* const stack = layer ? layer->imageStackCtrlr() : nullptr;
    KXCoreStackGroup* const develop = stack ? stack->groupWithClassID("group_develop") : nullptr;
    const KXCoreFilterRAWDecodeStage2* raw = nullptr;
    for (int index = 0; develop && index < develop->childCount(); ++index)
        if (auto* tone = dynamic_cast<KXCoreStackBundleColorTone*>(develop->bundleAtIndex(index)))
            raw = tone->rawFilter();
    const bool sensor = raw && raw->supportsKelvin();
    for (const BundleSpec& spec : specs)
        for (const QString& setting : spec.bundle.settings) {
            for (const Undrawn& undrawn : kUndrawn)
                if (setting.section('=', 0, 0) == QLatin1String(undrawn.key) && !(undrawn.raw && sensor)
                    && !said.count(spec.classID))
                    std::fprintf(stderr, "kxhost: %s %s draws nothing here: %s%s\n", qUtf8Printable(spec.bundle.name),
                                 undrawn.key, undrawn.why, saving ? " (it is saved)" : "");
            if (const QString grain = grainWithoutItsTile(setting); !grain.isEmpty() && !said.count(spec.classID))
                std::fprintf(stderr, "kxhost: %s %s draws nothing here: %s%s\n", qUtf8Printable(spec.bundle.name),
                             qUtf8Printable(setting.section('=', 0, 0)), qUtf8Printable(grain),
                             saving ? " (it is saved)" : "");
        }
}

/// Says, for each bundle of the edit that draws nothing here or only in part, why: the edit is kept, and draws whole
/// where what it needs is there. Gives the class IDs of the bundles it spoke of. `saving` tells whether the settings
/// will be saved.
std::set<QString> sayWhatIsMissing(KXCoreStackDocCtrlr& docCtrlr, const std::vector<BundleSpec>& specs, bool saving)
{
    std::set<QString> said;
    for (const BundleSpec& spec : specs) {
        KXCoreStackCtrlr* const stack = isDocGroup(spec.groupID) ? docCtrlr.docStackCtrlr() : nullptr;
        KXCoreStackLayer* const layer = stack ? nullptr : docCtrlr.targetLayer();
        KXCoreStackGroup* group = stack ? stack->groupWithClassID(spec.groupID)
                                : layer && layer->imageStackCtrlr()
                                    ? layer->imageStackCtrlr()->groupWithClassID(spec.groupID)
                                    : nullptr;
        for (int index = 0; group && index < group->childCount(); ++index) {
            KXCoreStackBundle* bundle = group->bundleAtIndex(index);
            if (!bundle || bundle->classID() != spec.classID)
                continue;
            if (const Missing missing = whatIsMissing(*bundle);
                !missing.what.isEmpty() && said.insert(spec.classID).second)
                std::fprintf(stderr, "kxhost: %s %s: %s%s\n", qUtf8Printable(spec.bundle.name),
                             missing.partly ? "draws without part of itself" : "leaves the picture as it is",
                             qUtf8Printable(missing.what),
                             !missing.saved ? " (and no settings keep it)"
                             : saving       ? " (its settings are saved)"
                                            : "");
            break;
        }
    }
    return said;
}

/// The document stack's picture, not yet rendered; throws where the document has none.
KXSharedPtrCpp<KXCoreImage> documentImage(KXCoreStackDocCtrlr& docCtrlr, __KXProgress* progress)
{
    KXCoreStackCreateImageParams params("kxhost-edit");
    params.setProgress(progress);
    KXCoreImage* made = nullptr;
    hostCheck(docCtrlr.createImage(params, made), "cannot render the document");
    KXSharedPtrCpp<KXCoreImage> image = KXAdopt(made);
    if (!image)
        throw HostError {"cannot render the document: it has no picture"};
    return image;
}

/// The document's picture, upright, at 16 bits in `working`: the document stack turns and crops it.
KXImagePtr renderWorking(KXCoreStackDocCtrlr& docCtrlr, bool cpu, __KXProgress* progress)
{
    KXSharedPtrCpp<KXCoreImage> image = documentImage(docCtrlr, progress);
    KXImagePtr rendered = hostRender(image, cpu, progress, {}, true);
    image = nullptr;
    KXImagePtr colors;
    hostCheck(KXImageCreateConverted(rendered.get(), 16, 3, colors.out()), "cannot convert the picture");
    return colors;
}

/// The document's picture, upright in sRGB: the picture in `working`, turned into sRGB as `kxhost develop` turns its
/// own.
KXImagePtr renderDoc(KXCoreStackDocCtrlr& docCtrlr, KXColorProfileStandardProfile working, bool cpu,
                     __KXProgress* progress)
{
    const KXImagePtr colors = renderWorking(docCtrlr, cpu, progress);
    KXImagePtr sRGB = KXImageMake(colors->bounds(), 16, 3);
    if (!sRGB)
        throw HostError {"cannot convert the picture to sRGB: out of memory"};
    const KXColorProfilePtr source = KXColorProfileCreateStandard(working);
    const KXColorProfilePtr display = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    hostCheck(KXColorProfileConvertProfile2(source.get(), display.get(), colors.get(), sRGB.get(), colors->bounds(),
                                            kKXAllThreads, kKXRenderingIntentRelativeColorimetric, nullptr),
              "cannot convert the picture to sRGB");
    return sRGB;
}

/// What `renderDoc` draws on the CPU, written into `path` a band at a time: each band is rendered, brought to 16 bits
/// and three planes, turned from `working` into sRGB and written before the next. `written` makes the folder of `path`
/// once the last band is drawn.
void writeDocInBands(KXCoreStackDocCtrlr& docCtrlr, KXColorProfileStandardProfile working, __KXProgress* progress,
                     HostOutputBeside& written, int depth, __KXMetaData* metadata)
{
    KXSharedPtrCpp<KXCoreImage> image = documentImage(docCtrlr, progress);
    const KXColorProfilePtr source = KXColorProfileCreateStandard(working);
    const KXColorProfilePtr display = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    hostRenderAndWrite(
        std::move(image), nullptr, true, progress, {}, written.pictureToCome(), depth, nullptr,
        [&](KXImagePtr band) {
            // Turned into sRGB as it is brought to 16 bits and three planes, in one pass: the conversion reads each
            // pixel's colour as the copy in three planes would give it.
            KXImagePtr colors;
            if (KXImageGetDepth(band.get()) == 16 && KXImageGetNumPlanes(band.get()) == 3)
                colors = std::move(band);
            else
                hostCheck(KXImageCreateWithParams2(band->bounds(), 16, 3, kKXColorSpaceTypeRGB, 0,
                                                   kKXImageDataSourceMemory, colors.out()),
                          "cannot convert the picture");
            hostCheck(KXColorProfileConvertProfile2(source.get(), display.get(), band ? band.get() : colors.get(),
                                                    colors.get(), colors->bounds(), kKXAllThreads,
                                                    kKXRenderingIntentRelativeColorimetric, nullptr),
                      "cannot convert the picture to sRGB");
            return colors;
        },
        metadata, [&] { written.picture(); });
}

/// A PSD or PSB keeps the document's layers: each layer's pixels, name, place, visibility, blend mode, opacity and
/// mask as the document model saves them, in the working space of the stacks, and the rendered picture as the
/// composite.
bool keepsLayers(const QString& out)
{
    const KXImageFormatType format = KXImageFormatGetTypeFromName(CFString::make(out).get());
    return format == kKXImageFormatPSD || format == kKXImageFormatPSB;
}

void writeLayeredDoc(KXCoreStackDocCtrlr& docCtrlr, const __KXImage* picture, KXColorProfileStandardProfile working,
                     int depth, const QString& path)
{
    KXImagePtr composite;
    hostCheck(KXImageConvertToDepth(picture, depth, composite.out()), "cannot write OUT");
    const _KXRect bounds = KXRectFToKXRectISQ(docCtrlr.canvasRectAt100());
    const KXDocPtr doc = KXDocCreateWithParams(bounds, kKXColorSpaceTypeRGB, 16, 4, kKXDensityUnitsPerInch,
                                               double(docCtrlr.docResolutionX()), double(docCtrlr.docResolutionY()));
    if (!doc)
        throw HostError {"cannot write OUT: out of memory"};
    KXDocSetColorProfile(doc.get(), KXColorProfileCreateStandard(working).get());
    if (__KXMetaData* metadata = docCtrlr.docMetaData()) {
        __KXMetaData* copy = nullptr;
        hostCheck(KXMetaDataCreateCopy(metadata, &copy), "cannot write OUT: cannot copy the metadata");
        KXDocSetMetaData(doc.get(), KXAdoptC(copy).get());
    }
    hostCheck(docCtrlr.docModel()->saveToDoc(false, doc.get()), "cannot write OUT: cannot save the layers");
    // A layer's own pixels are the photo's, in linear ProPhoto, which the stacks start from: they are encoded as the
    // composite is.
    const KXColorProfilePtr linear = KXColorProfileCreateStandard(kKXColorProfileLinearProPhoto);
    const KXColorProfilePtr encoded = KXColorProfileCreateStandard(working);
    for (const KXLayerPtr& layer : KXDocGetLayers(doc.get()))
        if (__KXImage* pixels = KXLayerGetImage(layer.get()))
            hostCheck(KXColorProfileConvertProfile2(linear.get(), encoded.get(), pixels, pixels, pixels->bounds(),
                                                    kKXAllThreads, kKXRenderingIntentRelativeColorimetric, nullptr),
                      "cannot write OUT: cannot convert a layer");
    KXDocSetCompositeImage(doc.get(), composite.get());
    hostCheckWrite(KXImageFormatSaveDoc(doc.get(), CFURL::fromPath(path).get(), kKXImageFormatUnknown),
                   "cannot write OUT", path);
}

/// Why the sidecar beside the photo can't be written, where its disk can only be read or its folder gives no right to:
/// it is replaced by a file written beside it. Empty where it can be.
QString sidecarUnwritable(const QString& photo)
{
    const QString sidecar = KXNDService::sidecarPathForImage(KXQtPath(QFileInfo(photo).absoluteFilePath())).path();
    const QString folder = QFileInfo(sidecar).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0)
        return {};
    const int error = errno;
    if (error == EROFS)
        return QString("the sidecar %1 is on a read-only file system").arg(sidecar);
    if (error == EACCES || error == EPERM)
        return QString("the folder %1 gives no permission to write the sidecar %2 there")
            .arg(folder, QFileInfo(sidecar).fileName());
    return {};
}

void runEdit(HostArguments& arguments, __KXProgress* progress)
{
    const bool reset = arguments.takeFlag("--reset");
    HostRoad road(arguments);
    const int depth = arguments.takeValue("--depth").value_or("8").toInt();
    if (depth != 8 && depth != 16)
        throw HostError {"--depth is 8 or 16"};
    const std::optional<QString> watermark = arguments.takeValue("--watermark");
    const QString in = arguments.takeOperand();
    const QString out = arguments.takeOperand();
    const QStringList words = arguments.takeRemainingOperands();
    arguments.finish();
    hostRefuseInputAsOutput(out, {{"IN", in}, {"PICTURE", watermark.value_or(QString())}});
    hostCheckOutput(out);
    if (watermark && !QFileInfo(*watermark).isFile())
        throw HostError {QString("cannot read the watermark picture %1: no such file").arg(*watermark)};

    std::vector<BundleSpec> specs;
    for (const QString& word : words) {
        const QStringList parts = word.split('@');
        BundleSpec spec {parseSpec(parts.front()), {}};
        for (int index = 1; index < parts.size(); ++index) {
            spec.masks.push_back(parseSpec(parts[index]));
            maskClassID(spec.masks.back().name);
        }
        findKind(spec);
        checkSettings(spec);
        specs.push_back(std::move(spec));
    }

    // Settings that can't be saved beside the photo (a disk that can only be read, a folder without the right to write
    // there) leave the edit rendered: the run renders OUT all the same, says nothing else of saving them, and then
    // fails with the one line that says why.
    const QString unsaved = sidecarUnwritable(in);
    const bool saving = unsaved.isEmpty();
    hostSayWhatAStopKeeps("OUT and the photo's settings are as they were");
    // The picture is written beside OUT and takes its place once the settings are saved: an edit that fails or stops at
    // any step leaves the photo's settings and OUT as they were. The folder is made first, so that what earlier runs
    // that were killed left beside OUT goes at once.
    HostOutputBeside written(out);
    HostPhotoSettings settings(in);
    const bool layered = keepsLayers(out);
    // On the CPU a picture without layers is rendered, brought to sRGB and written a band at a time, as kxhost develop
    // writes its own, so that it is never whole.
    const bool cpu = road.cpu();
    const bool banded = cpu && !layered;
    // The photo's base pixels and every band make and free the images of their stages: the heap keeps them for the
    // next, as it does for kxhost develop.
    if (banded)
        KXSystemKeepFreedBlocks();
    // The stacks develop their base pixels through the renderer while they are built.
    if (!cpu) {
        KXGPUDeviceMgr::ensureDefaultEngine();
        hostCheck(KXGPUDeviceMgr::initialize({.product = kKXProductPriskLayers}), "cannot start the GPU");
    }
    if (!cpu)
        hostCheck(KXCorePixelCreator::sharedInstance()->startup(), "cannot start the renderer");
    KXSharedPtrCpp<PCStackDocCtrlr> docCtrlr;
    // The renderer stops whichever way the command ends, before the document goes.
    const std::unique_ptr<void, void (*)(void*)> stop(reinterpret_cast<void*>(1),
                                                      [](void*) { KXCorePixelCreator::sharedInstance()->shutdown(); });
    // The document looks the photo's lens up once its pixels are read: the lens database is read meanwhile.
    const std::future<void> lenses = std::async(std::launch::async, &KXRawLensDatabase::read);
    docCtrlr = hostOpenDocument(in, settings, reset, cpu, progress);

    QUndoStack undo;
    for (const BundleSpec& spec : specs)
        editBundle(*docCtrlr, spec, undo);
    if (watermark)
        giveWatermarkPicture(*docCtrlr, *watermark);
    else
        sayWatermarkWithoutPicture(*docCtrlr, specs);

    // The stacks develop every photo into the working space, as the chain of `kxhost develop` does.
    const KXColorProfileStandardProfile working = kKXColorProfileProPhoto22;
    const KXImagePtr picture = banded ? nullptr : renderExplained(specs, [&] {
        return layered ? renderWorking(*docCtrlr, cpu, progress) : renderDoc(*docCtrlr, working, cpu, progress);
    });
    const __CFData* archive = nullptr;
    hostCheck(docCtrlr->createArchive(nullptr, archive), "cannot record the photo's settings");
    const KXSharedPtrC<CFDataRef> held = KXSharedPtrC<CFDataRef>::adopt(archive);
    const KXMetaDataPtr metadata = layered ? KXMetaDataPtr() : hostExportedMetadata(docCtrlr->docMetaData());
    if (banded) {
        renderExplained(specs, [&] {
            writeDocInBands(*docCtrlr, working, progress, written, depth, metadata.get());
            return KXImagePtr();
        });
    } else if (layered) {
        writeLayeredDoc(*docCtrlr, picture.get(), working, depth, written.picture());
    } else {
        hostWritePicture(picture.get(), written.picture(), depth, metadata.get());
    }
    // A stop that came while the picture was written leaves the settings and OUT as they were.
    hostCheck(KXProgressGetCancel(progress) ? int(kKXErrCancelled) : int(kKXNoError), "cannot write OUT");
    // Settings that the disk refuses as they are saved (no space left on it, or it can only be read) leave the edit
    // rendered, as those beside a photo in a folder without the right to write there do. What the run says of the
    // bundles follows the save, so that it says what was saved.
    const QString refused = saving ? settings.write(held.get()) : QString();
    const bool saved = saving && refused.isEmpty();
    sayWhatIsUndrawn(*docCtrlr, specs, sayWhatIsMissing(*docCtrlr, specs, saved), saved);
    written.commit(saved ? " (the settings are saved)" : "");
    // An edit that changes nothing has no edit to render: OUT is the photo with the settings that it had.
    const bool changes = !specs.empty() || reset || watermark;
    if (const QString why = !refused.isEmpty() ? refused : unsaved; !why.isEmpty())
        throw HostError {QString("the photo's settings can't be saved: %1; OUT is rendered %2")
                             .arg(why, changes ? "with the edit" : "with the photo's settings as they were")};
}

const HostCommand kEdit(
    "edit",
    "IN OUT [BUNDLE[:KEY=VALUE,...][@MASK:KEY=VALUE,...]]... [--watermark PICTURE] [--reset] [--cpu | --gpu] [--log] "
    "[--depth 16]",
    "opens a photo as a document with its saved settings, adds or changes the bundles (each with "
    "its masks), saves the settings beside the photo and renders the document",
    runEdit,
    "BUNDLE is a kind's class name or class ID as kxhost bundles lists them, and KEY one of the\n"
    "parameters of its items or one of its own settings; a number must lie in the range listed.\n"
    "A bundle of a kind that the document has already is changed, else one is added. A transform\n"
    "given a setting of its legacy items draws them, as a document of older versions does; one\n"
    "given a setting of its parametric keystone draws that. MASK is a\n"
    "mask kind as kxhost bundles --masks lists them, such as \"Radial Gradient:bugCenterRIx=0.3\";\n"
    "each mask goes on top of the bundle's mask group.\n\n"
    "An OUT of .psd or .psb keeps the document's layers, each with its name, place, visibility,\n"
    "blend mode, opacity and mask, in ProPhoto with gamma 2.2, and the rendered picture as its\n"
    "composite.\n\n"
    "--watermark gives the document's watermark bundles (KXCoreStackBundleWatermark) the picture\n"
    "in PICTURE; the picture isn't saved with the settings, so each edit that draws it names it.\n\n"
    "The settings are read from the sidecar beside IN (its name with .vyn for its extension) and\n"
    "saved there; --reset starts from none. An edit that fails saves nothing and writes no OUT.\n"
    "Settings that the disk refuses (no space left on it, or it can only be read) or that the\n"
    "sidecar's folder gives no right to write are the one failure after OUT is rendered: OUT is\n"
    "written with the edit, the earlier sidecar stays, and the run says why and exits with 1.\n"
    "Two edits of one photo at once take turns, the second starting from what the first saved.");

} // namespace
