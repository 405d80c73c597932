/*
 * Builds, completes and copies the layer stack of a photo, a model of groups that hold bundles of
 * edits. New groups are described by one table, and most make calls look first and create only
 * what is absent, so they can be repeated on a stack loaded from an archive. configureModel adds
 * the standing groups after the base class has done its part, and didConfigure finalizes the
 * model. A copy is a new controller that loads an image, then the archived edits, and is then
 * configured, in that order. The remaining methods answer questions about groups and bundles, and
 * a locked register tracks live controllers while logging is on.
 */
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChild.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChildAutoDevelop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleIterator.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLiquify.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackAutoDevelop.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupSky.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMapPoint.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackRawPackage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreML/Features/KXSkyMask.h"
#include "Common/KXCoreML/Features/KXSubjectMask.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXRawImageInfo.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"

#include <QMutex>

#include <array>

namespace {

/// How a new group of a layer stack is made: its sort key among the model's groups and its node flags.
struct GroupDef {
    const char* classID;
    // Weights need not be unique: the quick mask and generative eraser groups both have 50.
    int weight;
    bool sortByWeight;
    bool destructive;
    // Set for the base pixel, quick mask, segment-anything and generative eraser groups, which
    // groupIDsForStackPart also leaves out of its full list.
    bool temporary;
};

// clang-format off
constexpr GroupDef kGroups[] = {
    {"group_base_pixel",        50000, false, false, true},
    {"group_develop",           1000,  true,  false, false},
    {"group_effects",           100,   false, false, false},
    {"group_denoise_ai",        1200,  false, false, false},
    {"group_healing_brush",     1100,  false, false, false},
    {"group_retouch",           2000,  false, true,  false},
    {"group_adjustment",        900,   false, false, false},
    {"group_portrait",          500,   false, false, false},
    {"group_sky",               860,   false, false, false},
    {"group_overall_settings",  90,    false, false, false},
    {"group_transform",         800,   false, false, false},
    {"group_liquify",           850,   false, false, false},
    {"group_quick_mask",        50,    true,  false, true},
    {"group_segment_anything",  40,    true,  false, true},
    {"group_generative_eraser", 50,    true,  false, true},
    {"group_layer_text",        2010,  false, false, false},
};
// clang-format on

const GroupDef* groupDef(const QString& classID)
{
    // An ID missing from the table gives null, which makeEmptyGroup turns into kKXErrNotFound. A
    // new kind of group therefore needs a row above before it can be made.
    for (const GroupDef& def : kGroups)
        if (classID == QLatin1String(def.classID))
            return &def;
    return nullptr;
}

/// The groups that a text layer has no use for.
const std::set<QString>& textLayerUnsupportedGroups()
{
    // Built once, on the first call, and shared by reference afterwards.
    static const std::set<QString> groups {"group_retouch", "group_healing_brush", "group_portrait", "group_sky"};
    return groups;
}

/// The register of live controllers, for finding leaks; on only while object use is logged.
struct LiveRegister {
    QMutex mutex;
    std::set<const PCStackCtrlr*> controllers; // guarded by mutex
    // Atomic, because the constructor and destructor read it before taking the mutex; while it is
    // off they take no lock.
    std::atomic<bool> on {false};
};

LiveRegister& liveRegister()
{
    // A local static is made on first use, so the register exists even for a controller built
    // during static initialization.
    static LiveRegister instance;
    return instance;
}

} // namespace

// Enters the controller in the register if logging is on, then makes it the creator of transform
// images for both of its map points.
PCStackCtrlr::PCStackCtrlr()
{
    LiveRegister& live = liveRegister();
    if (live.on) {
        // The count is read under the same lock as the insert, so two controllers made at the same
        // moment log different totals, such as 1 and 2.
        const QMutexLocker lock(&live.mutex);
        live.controllers.insert(this);
        KXQtStringUtils::KXLogQString(QStringLiteral("PCStackCtrlr count is: %1").arg(live.controllers.size()));
    }
    setRenderWeight(1000);
    mapPoint()->addTransformImageCreator(this);
    localMapPoint()->addTransformImageCreator(this);
    setCtrlrClassID(QLatin1String(kClassID));
}

PCStackCtrlr::~PCStackCtrlr()
{
    LiveRegister& live = liveRegister();
    if (live.on) {
        const QMutexLocker lock(&live.mutex);
        // Erasing a pointer that is not in the set does nothing, so a controller made while
        // logging was off can be destroyed while it is on.
        live.controllers.erase(this);
        KXQtStringUtils::KXLogQString(QStringLiteral("PCStackCtrlr count is: %1\n").arg(live.controllers.size()));
    }
}

void PCStackCtrlr::setLogObjectUse(bool log)
{
    // Takes effect for controllers made or destroyed from now on; those already alive are not
    // entered.
    liveRegister().on = log;
}

int PCStackCtrlr::liveInstanceCount()
{
    LiveRegister& live = liveRegister();
    // Counts the registered controllers, so one made while logging was off is not included.
    const QMutexLocker lock(&live.mutex);
    return int(live.controllers.size());
}

// The caller takes over the clone's reference and must release it. On failure copy stays null.
int PCStackCtrlr::createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams& params)
{
    copy = nullptr;
    PCStackCtrlr* clone = nullptr;
    KX_TRY(createClonedStackCtrlr(params, clone));
    copy = clone;
    return kKXNoError;
}

// Makes a controller over a scaled copy of the raw package, with this one's edits loaded from an
// archive. The order of the three last steps matters: the edits need an image under them, and
// configure completes the model that the archive has filled. The caller owns the result; on
// failure out stays null and the half-built controller is released with its local pointer.
int PCStackCtrlr::createScaledStackCtrlr(int width, int height, PCStackCtrlr*& out)
{
    out = nullptr;
    KXCoreStackRawPackage package;
    KX_TRY(rawPackage().createCopyScaled(width, height, package));
    const auto image = KXMakeShared<KXCoreStackImageParams>();
    const KXDocPtr doc = KXDocCreate();
    doc->rawData = KXRetainC(package.rawData());
    doc->bounds = {0, 0, width, height};
    doc->colorProfile = KXRetainC(colorProfile());
    image->setDoc(doc.get());
    // The document has the small size, while the rectangle at 100 % stays that of the full
    // picture. Scaling 6000 by 4000 to 1500 by 1000 gives bounds of 1500 by 1000 under a rectangle
    // of 6000 by 4000, the one this controller's edits were made against.
    image->setOrigRectAt100(origImageRectAt100());
    image->setMapPixels(package.mapPixels());
    image->setEdgeMapPixels(package.edgeMapPixels());
    image->setHRMapPixels(package.hrMapPixels());
    image->setChromaPixels(package.chromaPixels());
    KXSharedPtrC<CFDataRef> archive;
    KX_TRY(createArchive(nullptr, archive.outRef()));
    const auto scaled = KXMakeShared<PCStackCtrlr>();
    // Eight processors give seven here, so that one is left to the caller, as in the clone.
    scaled->setMaxCPUs(KXProcessGetNumProcessors() - 1);
    scaled->setFilterPathHint(filterPathHint());
    scaled->setApplyLensCorrectionRawDefault(applyLensCorrectionRawDefault());
    // Fixed for a scaled stack, whereas a clone takes this setting from its copy parameters.
    scaled->setDisableNoiseAndSharpen(true);
    KX_TRY(scaled->loadImage(image.get()));
    KX_TRY(scaled->loadArchive(archive.get()));
    KX_TRY(scaled->configure());
    // Detaching hands the reference to the caller, so the local pointer does not release the
    // controller on return.
    out = KXSharedPtrCpp<PCStackCtrlr>(scaled).detach();
    return kKXNoError;
}

// Carries over the pixels, the edits and the records about the photo's origin. Settings go in
// before the image and archive are loaded, and the pixels made so far are copied last, onto the
// configured clone. Each failure returns at once; what was built up to then is released by the
// local pointers.
int PCStackCtrlr::createClonedStackCtrlr(const KXCoreStackCopyParams& params, PCStackCtrlr*& copy)
{
    copy = nullptr;
    KXSharedPtrC<CFDataRef> archive;
    if (const int status = createArchive(nullptr, archive.outRef()); status != kKXNoError)
        return KX_LOGGED(status);

    // The clone's pixels: shared, or copies of their own.
    KXCoreStackRawPackage package;
    if (const int status = rawPackage().createCopy(params.createNewPixels(), package); status != kKXNoError)
        return KX_LOGGED(status);
    // The unique setting counts only together with new pixels: a clone that shares its pixels
    // keeps the archive as it was written.
    if (params.createNewPixels() && params.unique()) {
        const __CFData* unique = nullptr;
        if (const int status = createUniqueArchive(archive.get(), unique); status != kKXNoError)
            return KX_LOGGED(status);
        // createUniqueArchive hands over a reference, so it is adopted and not retained again. The
        // old archive is released here, after it has been read.
        archive = KXSharedPtrC<CFDataRef>::adopt(unique);
    }

    // A document of the clone's own over a copy of the RAW data, with the base pixels of the package.
    const KXDocPtr doc = KXDocCreate();
    // A package without RAW data is allowed and leaves the document without any.
    if (package.rawData()) {
        __KXDocRawData* rawCopy = nullptr;
        if (const int status = KXDocRawDataCreateCopy(package.rawData(), &rawCopy); status != kKXNoError)
            return KX_LOGGED(status);
        doc->rawData = KXAdoptC(rawCopy);
    }
    doc->bounds = KXRectFToKXRectISQ(origImageRectAt100());
    doc->colorProfile = KXRetainC(colorProfile());
    const auto image = KXMakeShared<KXCoreStackImageParams>();
    image->setDoc(doc.get());
    image->setOrigRectAt100(origImageRectAt100());
    image->setMapPixels(package.mapPixels());
    image->setEdgeMapPixels(package.edgeMapPixels());
    image->setHRMapPixels(package.hrMapPixels());
    image->setChromaPixels(package.chromaPixels());

    const auto clone = KXMakeShared<PCStackCtrlr>();
    // One processor is left to the caller.
    clone->setMaxCPUs(KXProcessGetNumProcessors() - 1);
    clone->setFilterPathHint(filterPathHint());
    clone->setUseBasePixelTextures(useBasePixelTextures());
    clone->setApplyLensCorrectionRawDefault(applyLensCorrectionRawDefault());
    clone->setDisableNoiseAndSharpen(params.disableNoiseAndSharpen());
    clone->setApplyStage1Edits(applyStage1Edits());
    // Set before anything is loaded, so that the loading steps already see a copy.
    clone->setIsCopy(true);
    if (const int status = clone->loadImage(image.get()); status != kKXNoError)
        return KX_LOGGED(status);
    if (const int status = clone->loadArchive(archive.get()); status != kKXNoError)
        return KX_LOGGED(status);
    if (cfaImageInfo()) {
        // The clone orients its own record.
        KXSharedPtrC<__KXCFAImageInfo> info;
        if (const int status = KXCFAImageInfoCreateCopy(cfaImageInfo(), true, info.out()); status != kKXNoError)
            return KX_LOGGED(status);
        clone->setCFAImageInfo(info.get());
    }
    clone->setExploreGuid(exploreGuid());
    clone->setLinearImageInfo(linearImageInfo());
    clone->setOriginalFilePath(originalFilePath());
    clone->setOriginalLayerIndex(originalLayerIndex());
    clone->setOriginalChromaPixels(originalChromaPixels());
    // Comes before configure, so that the segmentation is already in place while the clone
    // completes its model.
    carryAISegmentationTo(*clone);
    if (const int status = clone->configure(); status != kKXNoError)
        return KX_LOGGED(status);
    // Needs the loaded and configured clone, since the pixels are copied into the stack that those
    // steps built.
    if (const int status = clone->copyPixels(this, params); status != kKXNoError)
        return KX_LOGGED(status);
    copy = KXSharedPtrCpp<PCStackCtrlr>(clone).detach();
    return kKXNoError;
}

// Moves everything kept under the old model ID to one new ID. The masks come first, then the nodes
// of each group, the group itself and at last the model, so a parent changes only after its
// children. The first failure ends the walk, and steps already taken stay taken.
int PCStackCtrlr::makeUnique()
{
    KXCoreStackModel* model = stackModel();
    const QString oldID = modelID();
    const QString newID = KXQtStringUtils::createUniqueID();
    // The subject and sky masks are cached under the model ID; the new ID finds copies of them.
    if (model->subjectMaskVersion() >= 1) {
        // Skipped when the model's subject mask version is below 1; the sky mask below has no such
        // condition.
        KXSubjectMask subject;
        KX_TRY(subject.initialize(this, nullptr));
        KX_TRY(subject.makeUnique(oldID, newID));
    }
    KXSkyMask sky;
    KX_TRY(sky.initialize(this, skyMaskMethod(), true, nullptr));
    KX_TRY(sky.makeUnique(oldID, newID));
    for (KXCoreStackNode* group : model->children()) {
        for (KXCoreStackNode* node : group->children())
            KX_TRY(node->makeUnique(oldID, newID));
        KX_TRY(group->makeUnique(oldID, newID));
    }
    KX_TRY(model->makeUnique(oldID, newID));
    return kKXNoError;
}

// Returns null when the group is missing, when it has no such node, or when the node is not a
// bundle. It never creates anything, so it can be used just to look.
KXCoreStackBundle* PCStackCtrlr::bundleIn(const char* groupID, const char* bundleID)
{
    KXCoreStackGroup* group = groupWithClassID(QLatin1String(groupID));
    return group ? dynamic_cast<KXCoreStackBundle*>(group->nodeWithClassID(QLatin1String(bundleID))) : nullptr;
}

KXCoreStackBundleSky* PCStackCtrlr::skyBundle()
{
    KXCoreStackGroupSky* group = skyGroup();
    return group ? dynamic_cast<KXCoreStackBundleSky*>(group->nodeWithClassID(QStringLiteral("bundle_sky"))) : nullptr;
}

// Finds or makes the group and then its standing bundle, if it is one of the seven kinds below.
// Other groups, such as group_effects or group_adjustment, get no bundle here. Repeating the call
// doubles nothing, as both steps look for what is there first.
int PCStackCtrlr::makeGroup(const QString& classID, KXCoreStackGroup*& group)
{
    KX_TRY(makeEmptyGroup(classID, group));
    KXCoreStackBundle* bundle = nullptr;
    int status = kKXNoError;
    if (classID == QLatin1String("group_develop"))
        status = makeColorToneBundle(group, bundle);
    else if (classID == QLatin1String("group_transform"))
        status = makeTransformBundle(group, bundle);
    else if (classID == QLatin1String("group_liquify")) {
        status = makeLiquifyBundle(group, bundle);
        // makeLiquifyBundle is the one maker here that returns a retained bundle. Adopting it
        // releases that reference at the end of the block; without this the bundle would leak.
        const KXSharedPtrCpp<KXCoreStackBundle> held = KXAdopt(bundle);
    } else if (classID == QLatin1String("group_overall_settings"))
        status = makeOverallSettingsBundle(group, bundle);
    else if (classID == QLatin1String("group_base_pixel"))
        status = makeBasePixelBundle(group, bundle);
    else if (classID == QLatin1String("group_denoise_ai"))
        status = makeDenoiseAIBundle(group, bundle);
    else if (classID == QLatin1String("group_layer_text"))
        status = makeLayerTextBundle(group, bundle);
    return status == kKXNoError ? kKXNoError : KX_LOGGED(status);
}

int PCStackCtrlr::makeEmptyGroup(const QString& classID, KXCoreStackGroup*& group)
{
    // An existing group is returned as it is, and its weight and flags are not reset from the
    // table.
    group = groupWithClassID(classID);
    if (!group) {
        const GroupDef* def = groupDef(classID);
        KX_REQUIRE(def, kKXErrNotFound);
        KXSharedPtrCpp<KXCoreStackGroup> made = KXAdopt(
            dynamic_cast<KXCoreStackGroup*>(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeGroup, classID)));
        KX_REQUIRE(made, kKXErrMemory);
        // All of this is set before the insert, because the weight is the sort key and the insert
        // is given -1 instead of a position.
        made->setClassID(classID);
        made->setWeight(def->weight);
        made->setSortByWeight(def->sortByWeight);
        made->setDestructive(def->destructive);
        made->setTemporary(def->temporary);
        if (const int status = insertGroupAtIndex(made.get(), -1); status != kKXNoError)
            return KX_LOGGED(status);
        group = made.get();
    }
    return kKXNoError;
}

int PCStackCtrlr::makeGroups(bool lensCorrectionOnByDefault)
{
    // Must come first: makeColorToneBundle reads this setting at the moment it creates the lens
    // correction bundle, and changing it later does not touch a bundle that exists.
    setApplyLensCorrectionRawDefault(lensCorrectionOnByDefault);
    KXCoreStackGroup* group = nullptr;
    KX_TRY(makeDevelopGroup(group));
    KX_TRY(makeEffectsGroup(group));
    // makeDevelopGroup has already made this group and the portrait group, so these two calls find
    // them.
    KX_TRY(makeGroup(QStringLiteral("group_adjustment"), group));
    KX_TRY(makeGroup(QStringLiteral("group_portrait"), group));
    return kKXNoError;
}

// Also makes seven companion groups, but hands back only the develop group.
int PCStackCtrlr::makeDevelopGroup(KXCoreStackGroup*& group)
{
    group = nullptr;
    KX_TRY(makeGroup(QStringLiteral("group_develop"), group));
    for (const char* classID : {"group_transform", "group_liquify", "group_adjustment", "group_portrait", "group_sky",
                                "group_overall_settings", "group_denoise_ai"}) {
        // A separate variable, so that the loop does not overwrite the develop group given to the
        // caller.
        KXCoreStackGroup* made = nullptr;
        KX_TRY(makeGroup(QLatin1String(classID), made));
    }
    return kKXNoError;
}

// Runs after the base class's part and fills in what the model lacks. Groups that are there
// already keep their bundles and settings, which is why it suits new and archived stacks alike.
int PCStackCtrlr::configureModel()
{
    KX_TRY(KXCoreStackCtrlr::configureModel());
    // Every photo is developed: a RAW file from its sensor data, other pixels from the RAW data made of them.
    KXCoreStackGroup* develop = nullptr;
    KX_TRY(makeGroup(QStringLiteral("group_develop"), develop));
    KXCoreStackBundle* bundle = nullptr;
    // makeGroup has already made this bundle but does not hand it out; the second call finds it
    // and returns the pointer.
    KX_TRY(makeColorToneBundle(develop, bundle));
    if (auto* colorTone = dynamic_cast<KXCoreStackBundleColorTone*>(bundle))
        KX_TRY(colorTone->configure(rawData()));
    for (const char* classID : {"group_denoise_ai", "group_transform", "group_liquify"}) {
        KXCoreStackGroup* group = nullptr;
        KX_TRY(makeGroup(QLatin1String(classID), group));
    }
    // Left to the end, so that the groups just added are looked at too.
    resortModelIfNeeded();
    return kKXNoError;
}

// Stage 1 edits run last, on a finalized model, and only if the setting asks for them. A clone
// inherits the setting; a scaled stack is not given it.
int PCStackCtrlr::didConfigure()
{
    KX_TRY(KXCoreStackCtrlr::didConfigure());
    KX_TRY(stackModel()->finalize(this, true));
    if (applyStage1Edits())
        return runApplyStage1Edits();
    return kKXNoError;
}

// Makes the companion groups too, but hands back only the effects group.
int PCStackCtrlr::makeEffectsGroup(KXCoreStackGroup*& group)
{
    group = nullptr;
    KX_TRY(makeGroup(QStringLiteral("group_effects"), group));
    KXCoreStackGroup* other = nullptr;
    KX_TRY(makeGroup(QStringLiteral("group_overall_settings"), other));
    KXCoreStackBundle* bundle = nullptr;
    // Has to stand before the loop, which reuses the variable for other groups.
    KX_TRY(makeOverallSettingsBundle(other, bundle));
    for (const char* classID : {"group_adjustment", "group_portrait", "group_sky"})
        KX_TRY(makeGroup(QLatin1String(classID), other));
    return kKXNoError;
}

// The common way to get a bundle that may occur once in a group. The catalogue group is separate
// from the group itself, because they can differ: the transform bundle lives in group_transform
// but is catalogued under group_develop. The index matters only for a new bundle; one that is
// found stays where it is. The optional made flag lets a caller set starting values without
// overwriting saved ones.
int PCStackCtrlr::findOrMakeBundle(KXCoreStackGroup* group, const QString& catalogueGroupID, const QString& bundleID,
                                   int index, KXCoreStackBundle*& bundle, bool* made)
{
    bundle = nullptr;
    if (made)
        *made = false;
    if (auto* found = dynamic_cast<KXCoreStackBundle*>(group->nodeWithClassID(bundleID))) {
        bundle = found;
        return kKXNoError;
    }
    KXCoreStackBundle* raw = nullptr;
    if (const int status = createBundleInstance(bundleInfoWithClassID(catalogueGroupID, bundleID), raw);
        status != kKXNoError)
        return KX_LOGGED(status);
    // Adopting releases the creation reference on every way out, including a failed insert. The
    // pointer handed out carries no reference of its own, so callers must not release it.
    const KXSharedPtrCpp<KXCoreStackBundle> created = KXAdopt(raw);
    if (const int status = group->insertNodeAtIndex(created.get(), index); status != kKXNoError)
        return KX_LOGGED(status);
    bundle = created.get();
    if (made)
        *made = true;
    return kKXNoError;
}

// Makes the colour and tone bundle and its three children in the develop group. The out pointer is
// set only at the end, so it stays null if any child fails, though the bundles made before that
// remain in the group.
int PCStackCtrlr::makeColorToneBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle)
{
    bundle = nullptr;
    const QString develop = QStringLiteral("group_develop");
    KXCoreStackBundle* colorTone = nullptr;
    KX_TRY(findOrMakeBundle(group, develop, QStringLiteral("bundle_color_tone"), -1, colorTone));

    // The three children follow the colour and tone bundle, whether they were there or are new.
    KXCoreStackBundle* child = nullptr;
    bool made = false;
    // Also resets made to false when the bundle was found, so the flag can be reused for the lens
    // correction below.
    KX_TRY(findOrMakeBundle(group, develop, QStringLiteral("bundle_auto_develop"), -1, child, &made));
    if (auto* autoDevelop = dynamic_cast<KXCoreStackBundleChildAutoDevelop*>(child)) {
        autoDevelop->setParentBundle(colorTone);
        if (made) {
            auto* tone = dynamic_cast<KXCoreStackBundleColorTone*>(colorTone);
            // A new auto develop bundle starts with the defaults only if the colour and tone
            // bundle reports its first use. Otherwise it is added beside existing edits and starts
            // with its face and local adjustments off, so that they do not change the picture.
            if (tone && tone->firstUse()) {
                const std::vector<KXCoreStackAutoDevelopMethod> methods = KXCoreStackAutoDevelop::methods();
                // The first method in the list serves as the default; with an empty list the
                // method is an empty string.
                autoDevelop->setMethod(methods.empty() ? QString() : methods.front().method);
                autoDevelop->setAmount(KXCoreStackAutoDevelop::defaultAmount());
                autoDevelop->setFacettaEnabled(KXCoreStackAutoDevelop::defaultFacettaEnabled());
                autoDevelop->setLocalAdjustmentsEnabled(KXCoreStackAutoDevelop::defaultEnableLocalAdjustments());
            } else {
                KXCoreStackBundle* denoise = denoiseAIBundle();
                // Takes over the present denoise state: an enabled bundle gives 1, a disabled or
                // missing one gives 0.
                autoDevelop->setDenoiseAIStyle(denoise && denoise->enabled() ? 1 : 0);
                autoDevelop->setFacettaEnabled(false);
                autoDevelop->setLocalAdjustmentsEnabled(false);
            }
        }
    }
    KX_TRY(findOrMakeBundle(group, develop, QStringLiteral("bundle_details"), -1, child));
    if (auto* details = dynamic_cast<KXCoreStackBundleChild*>(child))
        details->setParentBundle(colorTone);
    KX_TRY(findOrMakeBundle(group, develop, QStringLiteral("bundle_lens_correction"), -1, child, &made));
    if (auto* lens = dynamic_cast<KXCoreStackBundleChild*>(child))
        lens->setParentBundle(colorTone);
    // Only a new bundle follows the default. One that came with an archive keeps its own enabled
    // state.
    if (made && !applyLensCorrectionRawDefault())
        child->setEnabled(false);
    bundle = colorTone;
    return kKXNoError;
}

bool PCStackCtrlr::lensCorrectionActive()
{
    // A missing bundle casts to null and counts as inactive.
    auto* lens = dynamic_cast<KXCoreStackBundleChildLensCorrection*>(lensCorrectionBundle());
    return lens && lens->isActive();
}

int PCStackCtrlr::makeBasePixelBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle)
{
    // The group's own class ID serves as the catalogue group here, so it must be the group the
    // bundle is catalogued under.
    return findOrMakeBundle(group, group->classID(), QStringLiteral("base_pixel"), -1, bundle);
}

int PCStackCtrlr::makeDenoiseAIBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle)
{
    return findOrMakeBundle(group, QStringLiteral("group_denoise_ai"), QStringLiteral("bundle_denoise_ai"), -1, bundle);
}

int PCStackCtrlr::makeOverallSettingsBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle)
{
    return findOrMakeBundle(group, QStringLiteral("group_overall_settings"), QStringLiteral("bundle_overall_settings"),
                            -1, bundle);
}

int PCStackCtrlr::makeTransformBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle)
{
    bool made = false;
    KX_TRY(findOrMakeBundle(group, QStringLiteral("group_develop"), QStringLiteral("bundle_transform"), -1, bundle,
                            &made));
    // Starts disabled, so adding the bundle does not alter the picture. A bundle that was found
    // keeps its state.
    if (made)
        bundle->setEnabled(false);
    return kKXNoError;
}

// Unlike the other makers, returns the bundle with a reference that the caller must release.
int PCStackCtrlr::makeLiquifyBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle)
{
    bundle = nullptr;
    KXCoreStackBundle* found = nullptr;
    KX_TRY(findOrMakeBundle(group, QStringLiteral("group_liquify"), QStringLiteral("bundle_liquify"), -1, found));
    // The warp is laid over the whole original picture.
    static_cast<KXCoreStackBundleLiquify*>(found)->setImageRect(origImageRectAt100());
    bundle = KXRetain(found).detach();
    return kKXNoError;
}

int PCStackCtrlr::makeLayerTextBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle)
{
    bool made = false;
    KX_TRY(findOrMakeBundle(group, QStringLiteral("group_layer_text"), QStringLiteral("bundle_layer_text"), -1, bundle,
                            &made));
    // As with the transform bundle, only a new one is switched off.
    if (made)
        bundle->setEnabled(false);
    return kKXNoError;
}

int PCStackCtrlr::makeCropBundle(KXCoreStackBundleCrop*& bundle)
{
    bundle = nullptr;
    KXCoreStackGroup* develop = developGroup();
    // The develop group is not created on demand: without it the call fails with kKXErrNoObject
    // and bundle stays null.
    KX_REQUIRE(develop, kKXErrNoObject);
    KXCoreStackBundle* found = nullptr;
    KX_TRY(findOrMakeBundle(develop, QStringLiteral("group_develop"), QStringLiteral("bundle_crop"), -1, found));
    bundle = static_cast<KXCoreStackBundleCrop*>(found);
    return kKXNoError;
}

// Makes sure of the effects group and its companions, then finds or makes the bundle in it. The
// makers below pass index 0 to put a new bundle first, except colour adjustment and vignette,
// which pass -1.
int PCStackCtrlr::makeEffectsBundle(const char* bundleID, int index, KXCoreStackBundle*& bundle)
{
    bundle = nullptr;
    KXCoreStackGroup* effects = nullptr;
    KX_TRY(makeEffectsGroup(effects));
    return findOrMakeBundle(effects, QStringLiteral("group_effects"), QLatin1String(bundleID), index, bundle);
}

int PCStackCtrlr::makeBlackAndWhiteEffectsBundle(KXCoreStackBundle*& bundle)
{
    return makeEffectsBundle("bundle_effects_black_and_white", 0, bundle);
}

int PCStackCtrlr::makeColorAdjustmentBundle(KXCoreStackBundle*& bundle)
{
    return makeEffectsBundle("bundle_color_adjustment", -1, bundle);
}

int PCStackCtrlr::makeDepthLightingBundle(KXCoreStackBundle*& bundle)
{
    return makeEffectsBundle("bundle_depth_lighting", 0, bundle);
}

int PCStackCtrlr::makeFilmGrainBundle(KXCoreStackBundle*& bundle)
{
    return makeEffectsBundle("bundle_film_grain", 0, bundle);
}

int PCStackCtrlr::makeSplitFieldBundle(KXCoreStackBundle*& bundle)
{
    return makeEffectsBundle("bundle_split_field", 0, bundle);
}

int PCStackCtrlr::makeSplitToneBundle(KXCoreStackBundle*& bundle)
{
    return makeEffectsBundle("bundle_split_tone", 0, bundle);
}

int PCStackCtrlr::makeToneEnhancerBundle(KXCoreStackBundle*& bundle)
{
    // The class ID is bundle_curves, which is the name to look for in the list of mobile-safe
    // effects.
    return makeEffectsBundle("bundle_curves", 0, bundle);
}

int PCStackCtrlr::makeVignetteBundle(KXCoreStackBundle*& bundle)
{
    return makeEffectsBundle("bundle_vignette", -1, bundle);
}

// Always creates a new bundle and does not look for an existing one, so two calls give the group
// two adjustments. The returned pointer carries no reference for the caller.
int PCStackCtrlr::makeAdjustmentBundle(KXCoreStackBundle*& bundle)
{
    bundle = nullptr;
    KXCoreStackGroup* group = nullptr;
    KX_TRY(makeAdjustmentGroup(group));
    KXCoreStackBundle* raw = nullptr;
    if (const int status = createBundleInstance(
            bundleInfoWithClassID(QStringLiteral("group_adjustment"), QStringLiteral("bundle_adjustment_new")), raw);
        status != kKXNoError)
        return KX_LOGGED(status);
    const KXSharedPtrCpp<KXCoreStackBundle> created = KXAdopt(raw);
    KX_TRY(group->insertNodeAtIndex(created.get(), -1));
    bundle = created.get();
    return kKXNoError;
}

QList<QString> PCStackCtrlr::groupIDsForStackPart(PCStackPart part)
{
    // Eleven of the sixteen groups in the table. The four temporary ones and group_layer_text are
    // left out, so a caller that walks the whole stack by this list does not meet them.
    static const QList<QString> kAll {"group_sky",           "group_portrait", "group_adjustment",
                                      "group_healing_brush", "group_retouch",  "group_overall_settings",
                                      "group_effects",       "group_liquify",  "group_transform",
                                      "group_denoise_ai",    "group_develop"};
    switch (part) {
    case kPCStackPartAll:
    case kPCStackPartAllLayer: return kAll;
    case kPCStackPartEffects: return {"group_overall_settings", "group_effects"};
    case kPCStackPartDevelop: return {"group_transform", "group_denoise_ai", "group_develop"};
    case kPCStackPartRetouching: return {"group_healing_brush", "group_retouch"};
    // The retouching groups and the denoise group together, as this part covers more than
    // kPCStackPartRetouching.
    case kPCStackPartRetouchCache: return {"group_healing_brush", "group_retouch", "group_denoise_ai"};
    case kPCStackPartLocalAdjustments: return {"group_adjustment"};
    case kPCStackPartFacetta: return {"group_portrait"};
    case kPCStackPartSky: return {"group_sky"};
    case kPCStackPartLiquify: return {"group_liquify"};
    // A part without a case gives an empty list, which a caller can loop over without a special
    // check.
    default: return {};
    }
}

bool PCStackCtrlr::groupSupported(const QString& classID)
{
    // False only for a text layer and one of the four listed groups. An ID that is not known at
    // all counts as supported.
    return !(supportsLayerText() && textLayerUnsupportedGroups().count(classID) > 0);
}

// A null group is not safe, an empty one is. Effects and adjustment groups must pass both a list
// of class IDs and the bundle's own flag; in the other groups the flag alone decides.
bool PCStackCtrlr::isGroupMobileSafe(KXCoreStackGroup* group)
{
    if (!group)
        return false;
    if (group->childCount() == 0)
        return true;
    // An effects group with bundle_vignette passes if the bundle's flag agrees, but adding
    // bundle_split_field makes the whole group fail, because that ID is not listed.
    static const std::set<QString> kEffects {
        "bundle_vignette",         "bundle_split_tone", "bundle_effects_black_and_white",
        "bundle_color_adjustment", "bundle_film_grain", "bundle_hdr_look",
        "bundle_dynamic_contrast", "bundle_glow",       "bundle_curves"};
    static const std::set<QString> kAdjustment {"bundle_adjustment_new"};
    const QString& id = group->classID();
    if (id == QLatin1String("group_effects"))
        return isGroupMobileSafe(group, kEffects);
    if (id == QLatin1String("group_adjustment"))
        return isGroupMobileSafe(group, kAdjustment);
    if (id == QLatin1String("group_develop")) {
        // The list is made from the children themselves, so each ID passes and only mobileSafe
        // decides.
        std::set<QString> present;
        for (KXCoreStackNode* child : group->children())
            present.insert(child->classID());
        return isGroupMobileSafe(group, present);
    }
    for (KXCoreStackNode* child : group->children())
        if (auto* bundle = dynamic_cast<KXCoreStackBundle*>(child); bundle && !bundle->mobileSafe())
            return false;
    return true;
}

bool PCStackCtrlr::isGroupMobileSafe(KXCoreStackGroup* group, const std::set<QString>& allowed)
{
    if (!group)
        return false;
    for (KXCoreStackNode* child : group->children()) {
        auto* bundle = dynamic_cast<KXCoreStackBundle*>(child);
        // Nodes that are not bundles are passed over and do not make the group unsafe.
        if (!bundle)
            continue;
        if (allowed.count(bundle->classID()) == 0 || !bundle->mobileSafe())
            return false;
    }
    return true;
}

// Visits the bundles from the last one backwards. An empty visitor is refused with kKXErrBadParam,
// while a missing model or one without bundles is a success with no visits. The visitor's return
// value does not end the walk.
int PCStackCtrlr::iterateBundles(const std::function<bool(KXCoreStackBundle*)>& visit)
{
    KX_REQUIRE(bool(visit), kKXErrBadParam);
    KXCoreStackModel* model = stackModel();
    KXCoreStackBundle* last = model ? model->lastBundle() : nullptr;
    if (!last)
        return kKXNoError;
    KXCoreStackBundleIterator iterator;
    KX_TRY(iterator.initializeFromBundle(last));
    // The iterator starts at this bundle and previous moves off it, so it is visited here, ahead
    // of the loop.
    visit(last);
    while (KXCoreStackBundle* bundle = iterator.previous())
        visit(bundle);
    return kKXNoError;
}

QString PCStackCtrlr::newAdjustmentBundleID()
{
    // Follows the kind of the first adjustment already in the group, so that a new one matches it;
    // an empty or missing group gives the current kind.
    if (KXCoreStackGroup* group = adjustmentGroup(); group && group->childCount() > 0)
        return group->children().front()->classID();
    return QStringLiteral("bundle_adjustment_new");
}

// Returns the nearest image that a group after the effects group has put out for this render. If
// the next group has none and the one after it has, the latter is returned. Null means there is no
// model, no starting group or no image.
KXCoreImage* PCStackCtrlr::overallSettingsBelowImage(const KXCoreStackCreateImageParams& params)
{
    KXCoreStackModel* model = stackModel();
    if (!model)
        return nullptr;
    const std::vector<KXCoreStackNode*>& groups = model->children();
    auto start = std::find_if(groups.begin(), groups.end(),
                              [](KXCoreStackNode* node) { return node->classID() == QLatin1String("group_effects"); });
    // Without an effects group the search starts from the overall settings group instead.
    if (start == groups.end())
        start = std::find_if(groups.begin(), groups.end(), [](KXCoreStackNode* node) {
            return node->classID() == QLatin1String("group_overall_settings");
        });
    if (start == groups.end())
        return nullptr;
    // Begins one past the starting group, so its own output is not returned.
    for (auto it = std::next(start); it != groups.end(); ++it)
        if (auto* group = dynamic_cast<KXCoreStackGroup*>(*it))
            if (KXCoreImage* image = group->outputImage(params.renderID()))
                return image;
    return nullptr;
}

void PCStackCtrlr::resortModelIfNeeded()
{
    KXCoreStackModel* model = stackModel();
    if (!model)
        return;
    // Collected first, because removing and inserting while walking the model's children would
    // invalidate the loop's iterators.
    std::vector<KXCoreStackGroup*> unsorted;
    for (KXCoreStackNode* node : model->children())
        if (auto* group = dynamic_cast<KXCoreStackGroup*>(node); group && group->needsResorting())
            unsorted.push_back(group);
    for (KXCoreStackGroup* group : unsorted) {
        // Keeps the group alive between removal and insertion, when the model may have dropped its
        // last reference.
        const KXSharedPtrCpp<KXCoreStackGroup> held = KXRetain(group);
        model->removeNode(group);
        model->insertNodeAtIndex(group, -1);
    }
}
