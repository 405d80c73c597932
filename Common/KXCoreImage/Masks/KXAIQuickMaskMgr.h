#pragma once

#include <QString>

class KXAIQuickMask;

/// Keeps the photos' quick masks, in memory and on disk. This library doesn't keep them yet.
class KXAIQuickMaskMgr {
public:
    static KXAIQuickMaskMgr* sharedInstance();

    /// Stores the mask under the photo's key.
    int saveAIQuickMask(const QString& key, KXAIQuickMask* mask);

private:
    KXAIQuickMaskMgr() = default;
};
