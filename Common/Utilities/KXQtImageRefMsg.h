#pragma once

#include "Platform/Core/KXSharedPtr.h"

#include <QMetaType>

struct __KXImage;

/// Carries a reference to an image through signals and messages. Each copy holds one of its own.
class KXQtImageRefMsg {
public:
    /// Borrowed; may be null.
    __KXImage* getImageRef() const { return mImage.get(); }
    void setImageRef(__KXImage* image) { mImage = KXRetainC(image); }

private:
    KXSharedPtrC<__KXImage> mImage;
};

Q_DECLARE_METATYPE(KXQtImageRefMsg)
