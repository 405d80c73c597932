/*
 * Restores the bundle's values from a saved dictionary by first loading it into a scratch bundle,
 * so a dictionary that fails to load leaves this bundle untouched. Without a matching instruction
 * the settings go through reloadInfo() as a whole. With one, two tables pair the instruction's
 * selectors with the parameters they let through, and copyValue() moves those between the stack
 * items of the two bundles. White balance, auto develop and lens data depend on copied values, so
 * they are updated only after their inputs have arrived.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackBundleParams.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackInstruction.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"

// The reload of the development bundle from a snapshot: as a whole, or, with an instruction, only the groups of values
// that the instruction selects.

namespace {

/// How a value travels from the snapshot's bundle to this one.
enum class Copy { Float, Bool, Int, String, Raw };

/// One value of a group that an instruction selects.
struct CopiedValue {
    // Asked of the instruction; the value is copied only when this returns true.
    bool (KXCoreStackInstructionColorTone::*selected)() const;
    // Index of the stack item that holds the key, the same in both bundles.
    int item;
    CFStringRef key;
    Copy copy;
};

/// In the order in which they are copied. Process version, white balance, lens correction and details follow.
const CopiedValue kCopiedValues[] {
    {&KXCoreStackInstructionColorTone::cameraProfile, 0, kKXDevelopCameraProfile, Copy::String},
    {&KXCoreStackInstructionColorTone::exposure, 0, kKXDevelopExposure, Copy::Float},
    {&KXCoreStackInstructionColorTone::contrast, 0, kKXDevelopContrast, Copy::Float},
    {&KXCoreStackInstructionColorTone::hilites, 0, kKXDevelopHilites, Copy::Float},
    {&KXCoreStackInstructionColorTone::midtones, 0, kKXDevelopMidtones, Copy::Float},
    {&KXCoreStackInstructionColorTone::shadows, 0, kKXDevelopShadows, Copy::Float},
    {&KXCoreStackInstructionColorTone::whites, 0, kKXDevelopWhites, Copy::Float},
    {&KXCoreStackInstructionColorTone::blacks, 0, kKXDevelopBlacks, Copy::Float},
    {&KXCoreStackInstructionColorTone::highlightRecoveryV2, 0, kKXDevelopHighlightRecoveryV2, Copy::Bool},
    {&KXCoreStackInstructionColorTone::structure, 0, kKXDevelopStructure, Copy::Float},
    {&KXCoreStackInstructionColorTone::haze, 0, kKXDevelopDehaze, Copy::Float},
    {&KXCoreStackInstructionColorTone::decodeMode, 0, kKXDevelopDecodeMode, Copy::Int},
};

// Separate from the first table because process version and white balance are copied between the
// two. Saturation sits on item 0, the colour enhancer's keys on item 1.
const CopiedValue kCopiedColorValues[] {
    {&KXCoreStackInstructionColorTone::saturation, 0, kKXDevelopSaturation, Copy::Float},
    {&KXCoreStackInstructionColorTone::vibrance, 1, kKXColorEnhancerVibrance, Copy::Float},
    {&KXCoreStackInstructionColorTone::reduceVibranceOnSkin, 1, kKXColorEnhancerProtectSkin, Copy::Raw},
    {&KXCoreStackInstructionColorTone::purityHilites, 1, kKXColorEnhancerHilites, Copy::Float},
    {&KXCoreStackInstructionColorTone::purityShadows, 1, kKXColorEnhancerShadows, Copy::Float},
};

// Raw passes the parameter on without choosing a type, while the other kinds read and write
// through the matching typed accessors. A missing item on either side turns the call into a no-op,
// so the lens and detail loops can pass their items unchecked.
void copyValue(KXCoreStackItem* from, KXCoreStackItem* to, CFStringRef key, Copy copy)
{
    if (!from || !to)
        return;
    switch (copy) {
    case Copy::Float: to->setParamFloat(key, from->paramFloat(key)); break;
    case Copy::Bool: to->setParamBool(key, from->paramBool(key)); break;
    case Copy::Int: to->setParamInt(key, from->paramInt(key)); break;
    case Copy::String: to->setParamCFString(key, from->paramCFString(key)); break;
    case Copy::Raw: to->setParameter(key, from->parameter(key)); break;
    }
}

} // namespace

int KXCoreStackBundleColorTone::reloadInfoSnapShot(CFDictionaryRef info, KXCoreStackReloadSnapShotParams& params)
{
    const KXSharedPtrCpp<KXCoreStackBundleColorTone> loaded = KXMakeShared<KXCoreStackBundleColorTone>();
    KX_TRY(loaded->loadInfo(nullptr, info));
    const auto* instruction = dynamic_cast<const KXCoreStackInstructionColorTone*>(loaded->instruction());
    // An instruction of another type fails the cast too and counts as none.
    if (!instruction) {
        if (!params.keepBilateralVersion) {
            const RawDecodeBilateralVersion before = bilateralVersion();
            KX_TRY(reloadInfo(info));
            // The photo's maps depend on the bilateral version.
            if (params.changeMsg && bilateralVersion() != before)
                params.changeMsg->setRebuildMaps(true);
        } else {
            // The scratch bundle takes over this bundle's version and is written out again, so the
            // reload brings in everything from the snapshot except that version, and the maps need
            // no rebuild.
            loaded->setBilateralVersion(bilateralVersion());
            CFMutableDictionaryPtr kept;
            KX_TRY(loaded->createInfo(nullptr, kept));
            KX_TRY(reloadInfo(kept));
        }
        mFirstUse = false;
        return kKXNoError;
    }

    // Generic because the two tables are arrays of different lengths.
    const auto copyAll = [&](const auto& values) {
        for (const CopiedValue& value : values) {
            if ((instruction->*value.selected)())
                copyValue(loaded->stackItemAtIndex(value.item), stackItemAtIndex(value.item), value.key, value.copy);
        }
    };
    KXCoreStackItem* const from = loaded->rawStackItem();
    KXCoreStackItem* const to = rawStackItem();
    copyAll(kCopiedValues);
    if (instruction->processVersion())
        setProcessVersion(loaded->processVersion());
    if (instruction->whiteBalance() && from && to) {
        // Written straight to the item, not through setUseKelvin(), which would convert the old
        // values between the two forms. Both pairs are copied below just as the snapshot holds
        // them.
        to->setParamInt(kKXDevelopUseKelvin, loaded->useKelvin());
        copyValue(from, to, kKXDevelopWhiteBalance, Copy::Int);
        for (const CFStringRef key : {kKXDevelopTintKelvin, kKXDevelopTint, kKXDevelopTempKelvin, kKXDevelopTemp})
            copyValue(from, to, key, Copy::Raw);
    }
    copyAll(kCopiedColorValues);
    if (instruction->lensCorrection()) {
        std::list<CFStringRef> keys = lensCorrectKeys();
        // Compares the text of the keys, not their addresses, so the copying order doesn't depend
        // on the order in which lensCorrectKeys() lists them.
        keys.sort([](CFStringRef a, CFStringRef b) { return a->toQString() < b->toQString(); });
        for (const CFStringRef key : keys)
            copyValue(from, to, key, Copy::Raw);
        // Both tests read this bundle's filter, so they must come after the copying. With
        // distortion, vignette and vignette midpoint all 0 a matched lens is updated
        // automatically; a distortion of 12 turns that off.
        updateLensData(usingMatchLens() && !hasManualLensCorrectionSettings());
    }
    if (instruction->details()) {
        for (const CFStringRef key : detailKeys())
            copyValue(from, to, key, Copy::Raw);
    }
    // Needs the mode, the Kelvin switch and both pairs in place, since it derives the active pair
    // from them.
    updateWhiteBalance();
    updateAutoDevelop();
    invalidateEffectImage();
    mFirstUse = false;
    return kKXNoError;
}
