#pragma once

#include "Common/KXServices/ExploreService/Items/KXLoupeSubject.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

/// A subject that a detector found in a photo.
class KXExploreSubject : public KXLoupeSubject {
public:
    /// Gives the subject a new guid.
    KXExploreSubject();

    /// A copy with the same guid, which the caller releases.
    KXExploreSubject* copy() const { return new KXExploreSubject(*this); }

    _KXRectF boundsIR() const override { return mBoundsIR; }
    void setBoundsIR(const _KXRectF& bounds) { mBoundsIR = bounds; }
    const QString& guid() const { return mGuid; }
    /// When it was found.
    const QDateTime& timestamp() const { return mTimestamp; }
    void setTimestamp(const QDateTime& timestamp) { mTimestamp = timestamp; }
    int version() const { return mVersion; }

    QJsonObject toJson() const;
    int fromJson(const QJsonObject& json);

private:
    _KXRectF mBoundsIR {};
    QString mGuid;
    QDateTime mTimestamp;
    int mVersion = 1;
};
