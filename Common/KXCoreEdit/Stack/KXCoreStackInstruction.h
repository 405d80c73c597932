#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFString.h"

#include <QString>

#include <map>
#include <set>

inline constexpr CFStringRef kKXCoreStackInstructionKeyCmd = CFSTR("cmd");
inline constexpr CFStringRef kKXCoreStackInstructionKeyFields = CFSTR("fields");

/// What a bundle does when a snapshot or preset is applied to it: a command and the parameter keys it concerns.
class KXCoreStackInstruction : public CBaseCore {
public:
    /// What the commands do to a bundle is the bundle's.
    enum Cmd : int32_t { kCmdNone = 0, kCmdApplyFields = 1, kCmdApply = 2 };

    /// Orders fields by their code units, case-sensitively.
    struct _FieldListCompare {
        bool operator()(const CFStringPtr& a, const CFStringPtr& b) const;
    };
    using FieldSet = std::set<CFStringPtr, _FieldListCompare>;

    Cmd cmd() const { return mCmd; }
    void setCmd(Cmd cmd) { mCmd = cmd; }
    /// Null and duplicates are ignored.
    void addField(CFStringRef field);
    void addField(const QString& field);
    bool hasField(CFStringRef field) const;
    const FieldSet& fields() const { return mFields; }

    int createInfo(CFMutableDictionaryPtr& info) const;
    /// Adds to the fields it has.
    int loadInfo(CFDictionaryRef info);

private:
    Cmd mCmd = kCmdApply;
    FieldSet mFields;
};

/// An instruction for the colour-and-tone bundle, with a test for each of its fields.
class KXCoreStackInstructionColorTone : public KXCoreStackInstruction {
public:
    bool blacks() const { return hasField(CFSTR("ToneEnhancerBlacks")); }
    bool cameraProfile() const { return hasField(CFSTR("RAWDecodeCameraProfileKey")); }
    bool contrast() const { return hasField(CFSTR("ToneEnhancerContrast")); }
    bool decodeMode() const { return hasField(CFSTR("RAWDecodeModeKey")); }
    bool details() const { return hasField(CFSTR("RAWDecodeSharpnessKey")); }
    bool exposure() const { return hasField(CFSTR("ToneEnhancerExposure")); }
    bool haze() const { return hasField(CFSTR("RAWDecodeDehaze")); }
    bool highlightRecoveryV2() const { return hasField(CFSTR("RAWDecodeHighlightRecoveryV2Key")); }
    bool hilites() const { return hasField(CFSTR("ToneEnhancerHilites")); }
    bool lensCorrection() const { return hasField(CFSTR("RAWDecodeDistortionKey")); }
    bool midtones() const { return hasField(CFSTR("ToneEnhancerMidtones")); }
    bool processVersion() const { return hasField(CFSTR("RAWDecodeProcessVersionKey")); }
    bool purityHilites() const { return hasField(CFSTR("ColorEnhancerHilites")); }
    bool purityShadows() const { return hasField(CFSTR("ColorEnhancerShadows")); }
    bool reduceVibranceOnSkin() const { return hasField(CFSTR("ColorEnhancerProtectSkin")); }
    bool saturation() const { return hasField(CFSTR("ColorEnhancerSaturation")); }
    bool shadows() const { return hasField(CFSTR("ToneEnhancerShadows")); }
    bool structure() const { return hasField(CFSTR("ToneEnhancerClarity")); }
    bool temperature() const { return hasField(CFSTR("ColorEnhancerTemp")); }
    bool tint() const { return hasField(CFSTR("ColorEnhancerTint")); }
    bool vibrance() const { return hasField(CFSTR("ColorEnhancerVibrance")); }
    /// The colour-and-tone bundle's white-balance key.
    bool whiteBalance() const { return hasField(CFSTR("RAWDecodeWhiteBalance")); }
    bool whites() const { return hasField(CFSTR("ToneEnhancerWhites")); }
};

/// Instructions by ID.
class KXCoreStackInstructions : public CBaseCore {
public:
    /// Borrowed, or null.
    KXCoreStackInstruction* instructionWithID(const QString& id) const;
    KXCoreStackInstruction* instructionWithID(CFStringRef id) const;
    /// A collection has no archive form of its own: both do nothing.
    int createInfo(CFMutableDictionaryPtr&) const { return 0; }
    int loadInfo(CFDictionaryRef) { return 0; }

private:
    std::map<QString, KXSharedPtrCpp<KXCoreStackInstruction>> mInstructions;
};
