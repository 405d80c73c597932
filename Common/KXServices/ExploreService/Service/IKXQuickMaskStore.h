#pragma once

#include <QString>

struct __KXImage;

/// What the catalog's analyses ask of the quick masks of the editing model: the settings that a photo's segmentation
/// runs with, and a place to keep the quick mask made from its segments. The catalog lies below the editing model, so
/// it reaches the masks only through this; the editing model provides the one store, set as the library loads.
///
/// Any thread may call.
class IKXQuickMaskStore {
public:
    virtual ~IKXQuickMaskStore() = default;

    /// The store, or null where the library has none.
    static IKXQuickMaskStore* instance();
    /// Set once, before any caller can ask.
    static void setInstance(IKXQuickMaskStore* store);

    /// Whether the segmentation refines its segments, and breaks things apart, as the quick mask's settings say.
    virtual bool refineSegments() = 0;
    virtual bool breakThingSegments() = 0;
    /// Makes the photo's quick mask from an image of its segments and keeps it under the photo's GUID.
    virtual int saveFromSegments(const QString& photoGuid, __KXImage* segmentImage) = 0;
};
