/*
 * Builds a tree of check boxes from the part flags, reads the tree's state back into those flags,
 * and turns partly checked develop rows into instructions while an archive is written.
 * `createSettingsModel` makes the tree, `setSettingsModel` holds it, and `settingsModelChanged`
 * finds the rows by key and copies their state. Later `didCreateInfo` runs for a node's finished
 * dictionary and asks `instructionFor`, which reads the held rows directly. The keys tie these
 * steps together: a row's key is both what the lookup searches for and, below colour and tone, the
 * name of the field put into the instruction.
 */
#include "Common/Config/IKXHostConfig.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackInstruction.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackPresetSetting.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QCoreApplication>

// The check-box tree through which a settings view chooses the parts of a preset or of copied settings, and the
// instructions that the tree's choices put on the develop bundles of an archive.

namespace {

/// The first item of the tree with the key, depth first; null when there is none.
KXCoreStackPresetSetting* findItem(const KXCoreStackPresetSetting* item, const QString& key)
{
    // Lets `settingsModelChanged` run without a held tree: every lookup then gives null.
    if (!item)
        return nullptr;
    // A child is compared before its own descendants, and these before its next sibling, so with
    // duplicate keys the earliest branch wins. The item passed in is not compared itself.
    for (const auto& child : item->children()) {
        if (child->key() == key)
            return child.get();
        if (KXCoreStackPresetSetting* found = findItem(child.get(), key))
            return found;
    }
    return nullptr;
}

// The returned row is borrowed; the parent's list of children keeps it alive. A place holder only
// groups other rows, and its key is not the name of a setting.
KXCoreStackPresetSetting* appendItem(KXCoreStackPresetSetting* parent, const QString& key, const QString& text,
                                     bool checked, bool placeHolder = false)
{
    KXCoreStackPresetSetting* item = parent->appendChild(key, text, true, placeHolder);
    item->setChecked(checked);
    return item;
}

// Compares the state itself, so a tri-state row that is only partly checked does not count, and
// neither does a missing one. `instructionFor` relies on this to tell "everything" from "some of
// it".
bool fullyChecked(const KXCoreStackPresetSetting* item)
{
    return item && item->checkState() == KXCoreStackPresetSetting::kChecked;
}

// Both commands are cast from plain numbers, so the compiler won't notice if the values of `Cmd`
// change; keep them in step by hand.
constexpr KXCoreStackInstruction::Cmd kApplyListedFields = KXCoreStackInstruction::Cmd(1);
constexpr KXCoreStackInstruction::Cmd kLeaveUnchanged = KXCoreStackInstruction::Cmd(2);

KXSharedPtrCpp<KXCoreStackInstruction> makeInstruction(KXCoreStackInstruction::Cmd cmd)
{
    auto instruction = KXMakeShared<KXCoreStackInstruction>();
    instruction->setCmd(cmd);
    return instruction;
}

} // namespace

PCStackSettings::~PCStackSettings() = default;

// Appends exactly one child, the develop group, to the root. `createSettingsModel` depends on that
// when it takes the last child to hide it.
void PCStackSettings::appendDevelopSettings(KXCoreStackPresetSetting* root, bool presetForm) const
{
    // The group also holds the rows for automatic develop and denoise AI, so any of the three
    // flags checks it. With only `hushlet()` on, for example, the group and the denoise row are
    // created checked, while colour and tone, lens correction and transform are created unchecked.
    KXCoreStackPresetSetting* develop = appendItem(root, QStringLiteral("group_develop"), label("Develop"),
                                                   this->develop() || hushlet() || autoDevelopEnabled());
    develop->setTriState(true);
    appendItem(develop, QStringLiteral("bundle_auto_develop"), label("Lumeric"), autoDevelopEnabled());

    const bool on = this->develop();
    KXCoreStackPresetSetting* colorTone
        = appendItem(develop, QStringLiteral("bundle_color_tone"), label("Color & Tone"), on);
    colorTone->setTriState(true);
    // Outside the preset form the text is empty where camera profiles are not supported. There is
    // then no row, and `instructionFor` does not list the profile field.
    if (const QString profile = cameraProfileToText(presetForm); !profile.isEmpty())
        appendItem(colorTone, QStringLiteral("RAWDecodeCameraProfileKey"), profile, on);

    KXCoreStackPresetSetting* tone = appendItem(colorTone, QStringLiteral("tone"), label("Tone"), on, true);
    tone->setTriState(true);
    // The keys end up as field names in the instruction, so they must stay the names that the
    // settings themselves use. The values are text for display only and are not read back.
    const struct {
        const char* key;
        const char* label;
        QString value;
    } toneItems[] = {
        {"ToneEnhancerExposure", "Exposure", floatToDecimal(mExposure)},
        {"ToneEnhancerContrast", "Contrast", floatToIntPercent(mContrast)},
        {"ToneEnhancerHilites", "Highlights", floatToIntPercent(mHighlights)},
        {"ToneEnhancerMidtones", "Midtones", floatToIntPercent(mMidtones)},
        {"ToneEnhancerShadows", "Shadows", floatToIntPercent(mShadows)},
        {"ToneEnhancerWhites", "Whites", floatToIntPercent(mWhites)},
        {"ToneEnhancerBlacks", "Blacks", floatToIntPercent(mBlacks)},
        {"ToneEnhancerClarity", "Structure", floatToIntPercent(mStructure)},
        {"RAWDecodeDehaze", "Haze", floatToIntPercent(mHaze)},
        {"RAWDecodeHighlightRecoveryV2Key", "Recover Highlight Hue", boolToOnOff(mHighlightRecoveryV2)},
        {"RAWDecodeModeKey", "Mode", QString()},
    };
    for (const auto& item : toneItems)
        appendItem(tone, QLatin1String(item.key), label(item.label), on)->setValue(item.value);

    KXCoreStackPresetSetting* color = appendItem(colorTone, QStringLiteral("color"), label("Color"), on, true);
    color->setTriState(true);
    // Taken from the bundle class instead of being spelt out here, so that the row's key and the
    // bundle's field cannot drift apart.
    const QString whiteBalanceKey
        = KXQtStringUtils::createQStringFromCFStringRef(KXCoreStackBundleColorTone::whiteBalanceKey());
    if (presetForm) {
        appendItem(color, whiteBalanceKey, label("White Balance"), on);
    } else {
        appendItem(color, whiteBalanceKey, label("WB - %1").arg(wbToText(mWhiteBalance)), on);
        // This row and the next two have no key: they show values but cannot be found by key, and
        // `instructionFor` passes over them when it collects fields.
        appendItem(color, QString(), label("Kelvin"), on)->setValue(boolToOnOff(mKelvin));
        appendItem(color, QString(), label("Temperature"), on)->setValue(tempToText(mTemperature));
        appendItem(color, QString(), label("Tint"), on)->setValue(tintToText(mTint));
    }
    appendItem(color, QStringLiteral("ColorEnhancerSaturation"), label("Saturation"), on)
        ->setValue(floatToIntPercent(mSaturation));
    appendItem(color, QStringLiteral("ColorEnhancerVibrance"), label("Vibrance"), on)
        ->setValue(floatToIntPercent(mVibrance));
    appendItem(color, QStringLiteral("ColorEnhancerProtectSkin"), label("Reduce Vibrance on Skin"), on)
        ->setValue(boolToOnOff(mReduceVibranceOnSkin));

    // Two labels repeat those of the tone rows, so only the keys tell "Highlights" and "Shadows"
    // here from the ones above.
    KXCoreStackPresetSetting* purity = appendItem(colorTone, QStringLiteral("purity"), label("Purity"), on, true);
    purity->setTriState(true);
    appendItem(purity, QStringLiteral("ColorEnhancerHilites"), label("Highlights"), on)
        ->setValue(floatToIntPercent(mPurityHighlights));
    appendItem(purity, QStringLiteral("ColorEnhancerShadows"), label("Shadows"), on)
        ->setValue(floatToIntPercent(mPurityShadows));

    // Denoise AI and the details are one choice; the one that the settings don't use is hidden.
    KXCoreStackPresetSetting* denoise
        = appendItem(develop, QStringLiteral("group_denoise_ai"), label("Noise & Sharpening"), hushlet());
    // Hiding matters beyond the display: `instructionFor` lets the visible one of the two rows
    // decide for both the details and the denoise AI bundle.
    KXCoreStackPresetSetting* details
        = appendItem(develop, QStringLiteral("bundle_details"), label("Noise & Sharpening"), on);
    (hushlet() ? details : denoise)->setHidden(true);
    appendItem(develop, QStringLiteral("bundle_lens_correction"), label("Lens Correction"), on);
    appendItem(develop, QStringLiteral("bundle_transform"), label("Transform"), on);
}

KXCoreStackPresetSettingModel* PCStackSettings::createSettingsModel(const IKXHostConfig* host, bool presetForm) const
{
    auto root = KXMakeShared<KXCoreStackPresetSettingModel>();
    // Rows are hidden, not left out, so they are still found by key and their check state still
    // reaches the flags in `settingsModelChanged`.
    const auto hideUnless = [host](KXCoreStackPresetSetting* item, bool (IKXHostConfig::*offers)() const) {
        if (host && !(host->*offers)())
            item->setHidden(true);
    };
    // The mask key must match the one that `settingsModelChanged` reads for the same group. The
    // other form has no mask row, so reading such a tree back leaves the mask flags as they were.
    const auto appendChildren = [&](KXCoreStackPresetSetting* item, const QString& groupID, const char* maskKey) {
        if (presetForm) {
            appendItem(item, QLatin1String(maskKey), label("Apply Masks"), false);
            return;
        }
        for (const FilterInfo& info : filterInfos(groupID))
            appendItem(item, info.key, info.label, true)->setIndex(info.index);
    };

    KXCoreStackPresetSetting* crop
        = appendItem(root.get(), QStringLiteral("group_crop_doc"), label("Crop and Level"), this->crop());
    // The key is the translated label, and `settingsModelChanged` searches for the same
    // translation, so a tree must be read back in the language it was built in. The flag only
    // enables the row; it starts unchecked either way.
    KXCoreStackPresetSetting* autoCrop = appendItem(crop, label("Auto"), label("Auto"), false);
    autoCrop->setEnabled(this->autoCrop());
    appendItem(root.get(), QStringLiteral("group_retouch"), label("Retouching"), false);
    // Such a host gets the develop group hidden below, and the denoise row inside it with it. This
    // row keeps the choice reachable at the top level.
    if (host && host->offersDenoiseAI() && !host->offersDevelop())
        appendItem(root.get(), QStringLiteral("group_denoise_ai"), label("Hushlet AI"), hushlet());
    appendDevelopSettings(root.get(), presetForm);
    // Relies on the develop group being the last child of the root at this point; a row appended
    // in between would be hidden in its place.
    hideUnless(root->children().back().get(), &IKXHostConfig::offersDevelop);

    KXCoreStackPresetSetting* effects
        = appendItem(root.get(), QStringLiteral("group_effects"), label("Effects"), this->effects());
    appendChildren(effects, QStringLiteral("group_effects"), "effects_mask");
    hideUnless(effects, &IKXHostConfig::offersEffects);
    hideUnless(appendItem(root.get(), QStringLiteral("group_sky"), label("Sky"), sky()), &IKXHostConfig::offersSky);
    KXCoreStackPresetSetting* portrait
        = appendItem(root.get(), QStringLiteral("group_portrait"), label("Facetta"), this->portrait());
    appendChildren(portrait, QStringLiteral("group_portrait"), "portrait_mask");
    hideUnless(portrait, &IKXHostConfig::offersPortrait);
    KXCoreStackPresetSetting* local
        = appendItem(root.get(), QStringLiteral("group_adjustment"), label("Local Adjustments"), localAdjustments());
    appendChildren(local, QStringLiteral("group_adjustment"), "local_adjustments_mask");
    hideUnless(local, &IKXHostConfig::offersLocalAdjustments);
    hideUnless(appendItem(root.get(), QStringLiteral("group_liquify"), label("Liquify"), liquify()),
               &IKXHostConfig::offersLiquify);
    // Gives up the local reference without releasing it. The caller has to adopt or release the
    // tree, as `initSettingsModel` does.
    return root.detach();
}

// The new tree is read back at once, so the flags of rows that start unchecked, such as retouching
// and the masks, are off afterwards. The local pointer adopts the caller's reference and
// `setSettingsModel` takes one of its own, so the returned tree lives as long as it is held here.
KXCoreStackPresetSettingModel* PCStackSettings::initSettingsModel(const IKXHostConfig* host)
{
    const KXSharedPtrCpp<KXCoreStackPresetSettingModel> model = KXAdopt(createSettingsModel(host, true));
    setSettingsModel(model.get());
    return mSettingsModel.get();
}

void PCStackSettings::setSettingsModel(KXCoreStackPresetSettingModel* model)
{
    // The tree has to be in place before the next call, which reads the member. With a null model
    // the item pointers become null and the flags keep their values.
    mSettingsModel = KXRetain(model);
    settingsModelChanged();
}

// Must run after each change of a check box that the flags should follow. The instructions read
// the held rows directly and see a change at once, whereas the flags are copies that are only
// refreshed here.
void PCStackSettings::settingsModelChanged()
{
    KXCoreStackPresetSettingModel* root = mSettingsModel.get();
    const auto item = [root](const char* key) { return findItem(root, QLatin1String(key)); };
    // A missing row leaves its flag untouched instead of clearing it, so a tree with fewer rows
    // changes only the parts it shows.
    const auto read = [](KXCoreStackPresetSetting* from, const std::function<void(bool)>& set) {
        if (from)
            set(from->checked());
    };
    const auto readChild
        = [](KXCoreStackPresetSetting* parent, const QString& key, const std::function<void(bool)>& set) {
              if (KXCoreStackPresetSetting* child = parent ? parent->childWithKey(key) : nullptr)
                  set(child->checked());
          };
    mDevelopItem = KXRetain(item("group_develop"));
    mAutoDevelopItem = KXRetain(item("bundle_auto_develop"));
    mColorToneItem = KXRetain(item("bundle_color_tone"));
    mDetailsItem = KXRetain(item("bundle_details"));
    mLensCorrectionItem = KXRetain(item("bundle_lens_correction"));
    mTransformItem = KXRetain(item("bundle_transform"));
    // A row at the root, made for a host that offers denoise AI without develop, takes precedence
    // over the one that the develop group has as well.
    KXCoreStackPresetSetting* denoise = root ? root->childWithKey(QStringLiteral("group_denoise_ai")) : nullptr;
    if (!denoise && mDevelopItem)
        denoise = mDevelopItem->childWithKey(QStringLiteral("group_denoise_ai"));
    mDenoiseAIItem = KXRetain(denoise);

    // The flag follows the group's row, not the one for colour and tone. If the group is checked
    // and colour and tone is not, `instructionFor` marks that bundle as left unchanged.
    read(mDevelopItem.get(), [this](bool on) { setDevelop(on); });
    read(mAutoDevelopItem.get(), [this](bool on) { setAutoDevelopEnabled(on); });
    read(mTransformItem.get(), [this](bool on) { setTransform(on); });
    read(mDenoiseAIItem.get(), [this](bool on) { setHushlet(on); });
    KXCoreStackPresetSetting* effects = item("group_effects");
    read(effects, [this](bool on) { setEffects(on); });
    readChild(effects, QStringLiteral("effects_mask"), [this](bool on) { setEffectsMask(on); });
    KXCoreStackPresetSetting* crop = item("group_crop_doc");
    read(crop, [this](bool on) { setCrop(on); });
    readChild(crop, label("Auto"), [this](bool on) { setAutoCrop(on); });
    KXCoreStackPresetSetting* portrait = item("group_portrait");
    read(portrait, [this](bool on) { setPortrait(on); });
    readChild(portrait, QStringLiteral("portrait_mask"), [this](bool on) { setPortraitMask(on); });
    read(item("group_sky"), [this](bool on) { setSky(on); });
    KXCoreStackPresetSetting* local = item("group_adjustment");
    read(local, [this](bool on) { setLocalAdjustments(on); });
    readChild(local, QStringLiteral("local_adjustments_mask"), [this](bool on) { setLocalAdjustmentsMask(on); });
    read(item("group_liquify"), [this](bool on) { setLiquify(on); });
    read(item("group_retouch"), [this](bool on) { setRetouch(on); });
}

// Static, so it translates with `tr` and not with the labels that an instance keeps. Without a
// stack it returns just the develop group with its four rows unchecked.
KXCoreStackPresetSettingModel* PCStackSettings::createDisplaySettingsModel(PCStackCtrlr* stack,
                                                                           const IKXHostConfig* /*host*/)
{
    auto root = KXMakeShared<KXCoreStackPresetSettingModel>();
    KXCoreStackGroup* developGroup = stack ? stack->developGroup() : nullptr;
    KXCoreStackPresetSetting* develop = appendItem(root.get(), QStringLiteral("group_develop"), tr("Develop"),
                                                   developGroup && developGroup->enabled());
    // These two rows can't be checked and say nothing about the state of the stack, unlike the
    // lens and transform rows below, which follow their bundles.
    for (const auto& [key, label] :
         {std::pair {"bundle_color_tone", "Color & Tone"}, std::pair {"bundle_details", "Noise & Sharpening"}}) {
        KXCoreStackPresetSetting* item = appendItem(develop, QLatin1String(key), tr(label), false);
        item->setCheckable(false);
    }
    KXCoreStackBundle* lens = stack ? stack->lensCorrectionBundle() : nullptr;
    KXCoreStackBundle* transform = stack ? stack->transformBundle() : nullptr;
    appendItem(develop, QStringLiteral("bundle_lens_correction"), tr("Lens Correction"), lens && lens->enabled());
    appendItem(develop, QStringLiteral("bundle_transform"), tr("Transform"), transform && transform->enabled());
    for (const auto& [groupID, label] :
         {std::pair {"group_effects", "Effects"}, std::pair {"group_portrait", "Facetta"},
          std::pair {"group_adjustment", "Local Adjustments"}}) {
        KXCoreStackGroup* group = stack ? stack->groupWithClassID(QLatin1String(groupID)) : nullptr;
        // A group that is missing or empty gets no row.
        if (!group || group->childCount() == 0)
            continue;
        KXCoreStackPresetSetting* item = appendItem(root.get(), QLatin1String(groupID), tr(label), group->enabled());
        // The index is the bundle's position in the group, not the number of the row: if position
        // 1 has no bundle, the rows carry 0 and 2. It also tells apart two bundles of the same
        // class, which share a key.
        for (int index = 0; index < group->childCount(); ++index)
            if (KXCoreStackBundle* bundle = group->bundleAtIndex(index))
                appendItem(item, bundle->classID(), bundle->displayName(), bundle->enabled())->setIndex(index);
    }
    return root.detach();
}

// Null stands for "no restriction". It is returned for a checked row, for a row that the tree
// lacks and for classes not handled here, so a new bundle is carried whole until it gets a case of
// its own.
KXSharedPtrCpp<KXCoreStackInstruction> PCStackSettings::instructionFor(const QString& classID) const
{
    if (classID == QLatin1String("bundle_auto_develop"))
        return mAutoDevelopItem && !mAutoDevelopItem->checked() ? makeInstruction(kLeaveUnchanged) : nullptr;
    if (classID == QLatin1String("bundle_lens_correction"))
        return mLensCorrectionItem && !mLensCorrectionItem->checked() ? makeInstruction(kLeaveUnchanged) : nullptr;
    if (classID == QLatin1String("bundle_details") || classID == QLatin1String("bundle_denoise_ai")) {
        // With denoise AI in use, the details row is hidden and the denoise row decides; otherwise
        // it is the other way round. Unchecking the visible row marks both bundles as left
        // unchanged.
        KXCoreStackPresetSetting* decides = mDenoiseAIItem && !mDenoiseAIItem->hidden() ? mDenoiseAIItem.get()
                                          : mDetailsItem && !mDetailsItem->hidden()     ? mDetailsItem.get()
                                                                                        : nullptr;
        return decides && !decides->checked() ? makeInstruction(kLeaveUnchanged) : nullptr;
    }
    if (classID != QLatin1String("bundle_color_tone") || !mColorToneItem)
        return nullptr;
    if (!mColorToneItem->checked())
        return makeInstruction(kLeaveUnchanged);
    // The lens and detail rows count because their fields can be listed for this bundle too,
    // further down. If any of the four rows is missing or only partly checked, the fields are
    // listed one by one.
    if (fullyChecked(mColorToneItem.get()) && fullyChecked(mDevelopItem.get())
        && fullyChecked(mLensCorrectionItem.get()) && fullyChecked(mDetailsItem.get()))
        return nullptr;
    auto instruction = makeInstruction(kApplyListedFields);
    // No row chooses this field: it goes into every list, even if nothing else does.
    instruction->addField(CFSTR("RAWDecodeProcessVersionKey"));
    // The profile row sits directly under colour and tone, outside the three groupings, so the
    // loop below would not reach it.
    if (KXCoreStackPresetSetting* profile = mColorToneItem->childWithKey(QStringLiteral("RAWDecodeCameraProfileKey"));
        profile && profile->checked())
        instruction->addField(CFSTR("RAWDecodeCameraProfileKey"));
    // With only Exposure and Contrast checked under these groupings, the loop adds
    // `ToneEnhancerExposure` and `ToneEnhancerContrast`. It looks one level deep, so a new
    // grouping has to be named here for its rows to count.
    for (const char* part : {"tone", "color", "purity"})
        if (KXCoreStackPresetSetting* item = mColorToneItem->childWithKey(QLatin1String(part)))
            for (const auto& child : item->children())
                if (!child->placeHolder() && !child->key().isEmpty() && fullyChecked(child.get()))
                    instruction->addField(child->key());
    // Lens correction has one row for a whole set of fields, so they are added together or not at
    // all; the details below work the same way.
    if (mLensCorrectionItem && mLensCorrectionItem->checked())
        for (CFStringRef key : KXCoreStackBundleColorTone::lensCorrectKeys())
            instruction->addField(key);
    if (mDetailsItem && mDetailsItem->checked())
        for (CFStringRef key : KXCoreStackBundleColorTone::detailKeys())
            instruction->addField(key);
    return instruction;
}

// Changes the node's dictionary in place, after it has been filled. Nodes other than bundles pass
// through untouched.
void PCStackSettings::didCreateInfo(KXCoreStackNode* node, CFMutableDictionaryRef info)
{
    if (node->type() != kKXCoreStackNodeTypeBundle)
        return;
    // A lone colour mask that changes nothing in this context is left out.
    if (const CFDictionaryRef mask = KXUtilsCFDictionaryGetCFDictionary(info, kKXCoreStackBundleKeyMask)) {
        // Only a mask with exactly one item is considered; with two or more `item` stays null and
        // the mask is kept.
        const CFArrayRef items = CFCast<CFArray>(CFDictionaryGetValue(mask, kKXCoreStackKeyItems));
        const CFDictionaryRef item = items && items->count() == 1 ? CFCast<CFDictionary>(items->at(0)) : nullptr;
        const CFStringRef classID
            = item ? KXUtilsCFDictionaryGetValueCFStringRef(item, kKXCoreStackKeyClassID) : nullptr;
        if (classID && CFEqual(classID, CFSTR("mask_bundle_id_color"))) {
            // Whether the mask matters is answered by the mask class, so a temporary node is built
            // from the stored item. `KXAdopt` takes over the reference handed out, which releases
            // the node at the end of the block.
            KXCoreStackNode* raw = nullptr;
            const int status = KXCoreStackNode::createNodeWithInfo(kKXCoreStackNodeTypeMaskBundle, nullptr, item, raw);
            const KXSharedPtrCpp<KXCoreStackNode> colorMask = KXAdopt(raw);
            // Null if no node was made or if it has another type; the mask then stays. Removal
            // comes last because `item` and `classID` are borrowed from the dictionary that it
            // changes.
            const auto* color = dynamic_cast<KXCoreStackMaskBundleColor*>(colorMask.get());
            if (status == kKXNoError && color && color->eligableForRemoval(context()))
                CFDictionaryRemoveValue(info, kKXCoreStackBundleKeyMask);
        }
    }
    // The crop bundle is decided by the flags alone and needs no tree. Every other bundle gets an
    // instruction only while a tree with a develop group is held; without one, nothing restricts
    // it.
    const QString& classID = node->classID();
    KXSharedPtrCpp<KXCoreStackInstruction> instruction;
    if (classID == QLatin1String("bundle_crop_doc"))
        instruction = crop() && !autoCrop() ? makeInstruction(kLeaveUnchanged) : nullptr;
    else if (mDevelopItem)
        instruction = instructionFor(classID);
    // No entry is written for a null instruction, since its absence already means that the bundle
    // is taken whole. The method returns nothing, so a failed status goes no further than
    // `KX_LOGGED`.
    if (instruction)
        KX_LOGGED(KXCoreStackBundle::setInstructionInfo(info, instruction.get()));
}
