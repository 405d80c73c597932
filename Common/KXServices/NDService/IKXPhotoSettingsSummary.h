#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Foundation/CFBase.h"

class PCStackSettings;

/// The kinds of edit that a photo's settings archive holds, as the archive's summary names them.
struct KXPhotoSettingsKinds {
    /// None of the kinds that count as an edit is on.
    bool isDefault = true;
    bool develop = false;
    bool effects = false;
    bool crop = false;
    bool retouch = false;
    bool localAdjustments = false;
    bool text = false;
    bool portrait = false;
    bool hushlet = false;
    bool sky = false;
    bool liquify = false;
    bool layerMask = false;
    /// The image rectangle at 100 % that the settings give the photo; empty when they can't say.
    _KXRectF filteredImageRectAt100 {};
};

/// What the settings and preview services ask of the editing model about a settings archive: which kinds of edit it
/// holds, read from its summary without building the stack. The services lie below the editing model, which owns the
/// archive's form, so they reach it only through this; the editing model provides the one reader, set as the library
/// loads.
///
/// Any thread may call.
class IKXPhotoSettingsSummary {
public:
    virtual ~IKXPhotoSettingsSummary() = default;

    /// The reader, or null where the library has none.
    static IKXPhotoSettingsSummary* instance();
    /// Set once, before any caller can ask.
    static void setInstance(IKXPhotoSettingsSummary* reader);

    /// What an archive holds, from its summary; `kKXErrNoObject` for no archive, `kKXErrCancelled` when reading
    /// was cancelled.
    virtual int readArchive(CFDataRef archive, KXPhotoSettingsKinds& kinds) = 0;
    /// The kinds that a summary already read names.
    virtual KXPhotoSettingsKinds kindsOf(const PCStackSettings& summary) = 0;
};
