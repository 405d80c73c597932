#pragma once

#include "Common/Utilities/KXHistogramRequest.h"

#include <QPixmap>

/// The histogram that the host shows, and the request for its successor while that is being rendered.
class KXHistogramDescription : public CBaseCore {
public:
    /// Borrowed.
    KXHistogramRequest* histogramRequest() const { return mRequest.get(); }
    void setHistogramRequest(KXHistogramRequest* request) { mRequest = KXRetain(request); }
    bool isRenderPending() const { return bool(mRequest); }

    bool isDirty() const { return mIsDirty; }
    void setIsDirty(bool isDirty) { mIsDirty = isDirty; }
    qint64 lastRequestTime() const { return mLastRequestTime; }
    void setLastRequestTime(qint64 time) { mLastRequestTime = time; }

    QPixmap getHistogramPixmap() const { return mPixmap; }
    void setHistogramPixmap(QPixmap pixmap) { mPixmap = std::move(pixmap); }
    /// Whether there is a pixmap, and it is up to date.
    bool hasImage() const { return !mPixmap.isNull() && !mIsDirty; }

    // The host's own notes; the library never reads them.
    int hostIndex = -1;
    _KXRectF hostRect;
    int hostValue = 0;

private:
    KXSharedPtrCpp<KXHistogramRequest> mRequest;
    bool mIsDirty = true;
    QPixmap mPixmap;
    qint64 mLastRequestTime = 0;
};
