#pragma once

#include "Platform/Foundation/CFBase.h"

/// Cuts the look out of a photo's settings archive: its effects and their gradient masks, as an archive made for a
/// preset. The settings service lies below the editing model, which owns the archive's form, so it reaches it only
/// through this; the editing model provides the one answerer, set as the library loads.
///
/// Any thread may call it.
class IKXLookArchive {
public:
    virtual ~IKXLookArchive() = default;

    /// The answerer, or null where the library has no editing model.
    static IKXLookArchive* instance();
    /// Set once, before any caller can ask.
    static void setInstance(IKXLookArchive* answerer);

    /// Whether the settings hold effects, and when they do, their look with a reference for the caller.
    virtual int createLookArchive(CFDataRef settings, bool& hasEffects, const __CFData*& look) = 0;
};
