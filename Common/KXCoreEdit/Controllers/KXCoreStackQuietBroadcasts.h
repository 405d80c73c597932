#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"

/// Switches a document's message broadcasting off for its lifetime and back to what it was on every way out, so
/// that listeners hear of a rebuilt document once it is whole.
class KXCoreStackQuietBroadcasts {
public:
    explicit KXCoreStackQuietBroadcasts(KXCoreStackDocCtrlr* doc)
        : mDoc(doc)
        , mWas(doc->msgBroadcastingEnabled())
    {
        mDoc->setMsgBroadcastingEnabled(false);
    }
    ~KXCoreStackQuietBroadcasts() { mDoc->setMsgBroadcastingEnabled(mWas); }
    KXCoreStackQuietBroadcasts(const KXCoreStackQuietBroadcasts&) = delete;
    KXCoreStackQuietBroadcasts& operator=(const KXCoreStackQuietBroadcasts&) = delete;

private:
    KXCoreStackDocCtrlr* mDoc;
    bool mWas;
};
