#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"

struct __KXImage;
enum KXBezierCurveType : int32_t;

/// The host's request for the histogram of one channel over a rectangle, and its outcome.
class KXHistogramRequest : public CBaseCore {
public:
    KXHistogramRequest(KXBezierCurveType channel, const _KXRectF& rect)
        : mChannel(channel)
        , mRect(rect)
    {
    }

    KXBezierCurveType bezierCurveType() const { return mChannel; }
    _KXRectF requestedRect() const { return mRect; }

    int errorStatus() const { return mErrorStatus; }
    void setErrorStatus(int status) { mErrorStatus = status; }

    void setHistogramKXImage(__KXImage* image) { mImage = KXRetainC(image); }
    /// The caller releases the image; null when there is none.
    __KXImage* getHistogramKXImageCopy() const { return KXRetainC(mImage.get()).detach(); }

private:
    int mErrorStatus = 0;
    KXBezierCurveType mChannel;
    _KXRectF mRect;
    KXSharedPtrC<__KXImage> mImage;
};
