#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"

#include <QDateTime>
#include <QJsonObject>

/// Something that was found in a photo and that the loupe can frame.
class KXLoupeSubject : public CBaseCore {
public:
    /// Where it lies, as fractions of the photo's size.
    virtual _KXRectF boundsIR() const = 0;

    const QString& guid() const { return mGuid; }
    /// When it was found.
    const QDateTime& timestamp() const { return mTimestamp; }
    void setTimestamp(const QDateTime& timestamp) { mTimestamp = timestamp; }
    int version() const { return mVersion; }

protected:
    /// Gives the subject a new guid.
    KXLoupeSubject();

    /// The members that the JSON form of every subject has beside its "data".
    QJsonObject identityToJson() const;
    void identityFromJson(const QJsonObject& json);

private:
    QString mGuid;
    QDateTime mTimestamp;
    int mVersion = 1;
};
