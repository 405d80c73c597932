#pragma once

#include "Common/KXCoreML/Features/KXCoreMLFace.h"
#include "Common/KXServices/ExploreService/Items/KXLoupeSubject.h"
#include "Platform/Effects/KXEffectsFace.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

/// A face in a photo, as the effects library's face finder, the ML face detector, or both have seen it.
/// The bounds and the landmarks are those of the detector that reported last.
class KXExploreFace : public KXLoupeSubject {
public:
    /// Gives the face a new guid.
    KXExploreFace();

    /// A copy with the same guid, which the caller releases.
    KXExploreFace* copy() const { return new KXExploreFace(*this); }

    /// `imageRect` is the image in whose pixels the face is given.
    void setEffectsData(const KXEffectsFace& face, const _KXRectF& imageRect);
    /// False, with `face` untouched, when the face finder hasn't seen this face.
    bool getEffectsData(KXEffectsFace& face) const;
    void setKXCoreMLFaceData(const KXCoreMLFace& face, const _KXRectF& imageRect);

    _KXRect bounds() const { return mFace.bounds; }
    _KXRectF boundsIR() const override { return mBoundsIR; }
    const KXCoreMLFace::Landmarks& landmarks() const { return mFace.landmarks; }
    int flags() const { return mFace.flags; }
    int count() const { return mFace.count; }
    float angle() const { return mFace.angle; }
    float radius() const { return mFace.radius; }
    _KXPointF center() const { return mFace.center; }
    _KXRectF eyeRight() const { return mFace.eyeRight; }
    _KXRectF eyeLeft() const { return mFace.eyeLeft; }
    _KXRectF mouth() const { return mFace.mouth; }
    _KXVec3F irisRight() const { return mFace.irisRight; }
    _KXVec3F irisLeft() const { return mFace.irisLeft; }
    float age() const { return mHasEffectsData ? mFace.age : 0; }
    float gender() const { return mHasEffectsData ? mFace.gender : 0; }
    const QString& guid() const { return mGuid; }
    /// When it was found.
    const QDateTime& timestamp() const { return mTimestamp; }
    void setTimestamp(const QDateTime& timestamp) { mTimestamp = timestamp; }
    int version() const { return mVersion; }

    /// The JSON form has everything but the mouth.
    QJsonObject toJson() const;
    int fromJson(const QJsonObject& json);

private:
    void addEffectsJson(QJsonObject& data) const;
    void addMLJson(QJsonObject& data) const;
    void readEffectsJson(const QJsonObject& data);
    void readMLJson(const QJsonObject& data);

    KXEffectsFace mFace {};
    _KXRectF mBoundsIR {};
    bool mHasEffectsData = false;
    bool mHasMLData = false;
    float mScore = 0;
    KXCoreMLFace::LandmarkScores mLandmarkScores {};
    KXCoreMLEyeState mLeftEyeState;
    KXCoreMLEyeState mRightEyeState;
    QString mGuid;
    QDateTime mTimestamp;
    int mVersion = 1;
};
