#pragma once

#include "Platform/Core/KXSharedPtr.h"

#include <QMetaType>

struct __KXImage;

/// Carries a reference to an image through signals and messages. Each copy holds one of its own.
class KXQtImageRefMsg {
public:
    KXQtImageRefMsg() { init(); }
    KXQtImageRefMsg(const KXQtImageRefMsg& other)
    {
        init();
        setImageRef(other.getImageRef());
    }
    KXQtImageRefMsg& operator=(const KXQtImageRefMsg& other)
    {
        setImageRef(other.getImageRef());
        return *this;
    }
    ~KXQtImageRefMsg() = default;

    /// Borrowed; may be null.
    __KXImage* getImageRef() const { return mImage.get(); }
    /// Takes a reference to the new image before letting go of the old one, so that a message may be given its own.
    void setImageRef(__KXImage* image) { mImage = KXRetainC(image); }

private:
    /// Starts the message empty. Only constructors call it, on a message that holds nothing yet.
    void init() { mImage = nullptr; }

    KXSharedPtrC<__KXImage> mImage;
};

Q_DECLARE_METATYPE(KXQtImageRefMsg)
