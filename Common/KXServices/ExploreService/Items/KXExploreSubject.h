#pragma once

#include "Common/KXServices/ExploreService/Items/KXLoupeSubject.h"

/// A subject that a detector found in a photo.
class KXExploreSubject : public KXLoupeSubject {
public:
    /// A copy with the same guid, which the caller releases.
    KXExploreSubject* copy() const { return new KXExploreSubject(*this); }

    _KXRectF boundsIR() const override { return mBoundsIR; }
    void setBoundsIR(const _KXRectF& bounds) { mBoundsIR = bounds; }

    QJsonObject toJson() const;
    int fromJson(const QJsonObject& json);

private:
    _KXRectF mBoundsIR {};
};
