#pragma once

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

class IKXCoreStackCtrlr;
class KXCorePixelPair;
struct __KXProgress;

/// The AI subject mask of a photo: the subject-selection model's mask, kept in the photo settings cache under the
/// global key of the model and its version. This library doesn't run the model yet: `makePixels` says so.
class KXSubjectMask {
public:
    /// Takes the subject mask version from the controller.
    int initialize(IKXCoreStackCtrlr* ctrlr, __KXProgress* progress);
    int makePixels();
    /// "aimodel-subject-select-<version>".
    QString createGlobalAIModelKey() const;

    float cachedPixelsMag() const { return mCachedPixelsMag; }
    /// False when no subject was found.
    bool valid() const { return mValid; }
    /// Borrowed, or null.
    KXCorePixelPair* pixelPair() const { return mPixelPair; }
    const KXImagePtr& pixels() const { return mPixels; }

private:
    int mVersion = 0;
    float mCachedPixelsMag = 1;
    bool mValid = true;
    KXSharedPtrCpp<KXCorePixelPair> mPixelPair;
    KXImagePtr mPixels;
};
