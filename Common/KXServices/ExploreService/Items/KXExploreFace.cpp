/*
 * Holds what two sources, `KXEffectsFace` and `KXCoreMLFace`, tell about one face, and converts it
 * to and from JSON. Both setters write into the same `mFace` and `mBoundsIR`, so the bounds and
 * landmarks are those of the later call. A flag for each source decides what `toJson` writes, and
 * `fromJson` restores the flags from the presence of one marker key for each source.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreFace.h"

#include "Common/KXServices/ExploreService/Items/KXExploreItemUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonArray>

using namespace KXExploreUtils;

// A new face has its own guid from the start; `fromJson` replaces it with the stored one.
KXExploreFace::KXExploreFace()
    : mGuid(KXQtStringUtils::createUniqueID())
{
}

namespace {

QJsonObject eyeStateToJson(const KXCoreMLEyeState& state)
{
    return {{"closed", double(state.closedScore)}, {"open", double(state.openScore)}};
}

KXCoreMLEyeState eyeStateFromJson(const QJsonValue& value)
{
    // A record without machine learning data has no eye states, so a missing value is normal and
    // gives the default state.
    if (!value.isObject())
        return {};
    const QJsonObject json = value.toObject();
    return {float(json["closed"].toDouble()), float(json["open"].toDouble())};
}

} // namespace

void KXExploreFace::setEffectsData(const KXEffectsFace& face, const _KXRectF& imageRect)
{
    // This replaces the whole of `mFace`, including landmarks set by `setKXCoreMLFaceData`, but
    // leaves the scores and eye states alone.
    mFace = face;
    mBoundsIR = KXRectFCreateResIndependent(imageRect, KXRectToKXRectF(face.bounds));
    mHasEffectsData = true;
}

bool KXExploreFace::getEffectsData(KXEffectsFace& face) const
{
    // On false, `face` is left untouched, even if machine learning data has filled the bounds and
    // landmarks.
    if (!mHasEffectsData)
        return false;
    face = mFace;
    return true;
}

void KXExploreFace::setKXCoreMLFaceData(const KXCoreMLFace& face, const _KXRectF& imageRect)
{
    // Only bounds and landmarks are overwritten, so angle, irises and the other effects values
    // survive this call.
    mFace.bounds = KXRectFToKXRectISQ(face.rect());
    // Computed from the detector's own float rectangle, not from the converted `mFace.bounds`, so
    // that conversion doesn't affect it.
    mBoundsIR = KXRectFCreateResIndependent(imageRect, face.rect());
    mFace.landmarks = face.landmarks();
    mScore = face.score();
    mLandmarkScores = face.landmarkScores();
    mLeftEyeState = face.leftEyeState();
    mRightEyeState = face.rightEyeState();
    mHasMLData = true;
}

void KXExploreFace::addMLJson(QJsonObject& data) const
{
    data["score"] = double(mScore);
    data["leftEyeState"] = eyeStateToJson(mLeftEyeState);
    data["rightEyeState"] = eyeStateToJson(mRightEyeState);
    QJsonArray scores;
    for (const float score : mLandmarkScores)
        scores.append(double(score));
    // `readMLJson` takes this key as the sign of machine learning data, so it must be written
    // whatever the scores are.
    data["landmarksScores"] = scores;
}

void KXExploreFace::addEffectsJson(QJsonObject& data) const
{
    data["flags"] = mFace.flags;
    data["count"] = mFace.count;
    data["angle"] = double(mFace.angle);
    data["radius"] = double(mFace.radius);
    // `readEffectsJson` recognises effects data by this key; `addMLJson` must not write one of the
    // same name.
    data["center"] = pointToJson(mFace.center);
    data["eyeRight"] = rectToJson(mFace.eyeRight);
    data["eyeLeft"] = rectToJson(mFace.eyeLeft);
    data["irisRight"] = vec3ToJson(mFace.irisRight);
    data["irisLeft"] = vec3ToJson(mFace.irisLeft);
    data["age"] = double(mFace.age);
    data["gender"] = double(mFace.gender);
}

QJsonObject KXExploreFace::toJson() const
{
    // `Qt::ISODate` has no milliseconds: a time of 12:00:05.750 reads back as 12:00:05.
    QJsonObject json {{"version", mVersion}, {"guid", mGuid}, {"timestamp", mTimestamp.toString(Qt::ISODate)}};
    // Without data from either source "data" is left out, which `fromJson` reads as both flags
    // off.
    if (!mHasEffectsData && !mHasMLData)
        return json;
    QJsonObject data;
    data["bounds"] = intRectToJson(mFace.bounds);
    data["boundsIR"] = rectToJson(mBoundsIR);
    QJsonArray landmarks;
    for (const _KXPointF& point : mFace.landmarks)
        landmarks.append(pointToJson(point));
    data["landmarks"] = landmarks;
    if (mHasMLData)
        addMLJson(data);
    if (mHasEffectsData)
        addEffectsJson(data);
    json["data"] = data;
    return json;
}

void KXExploreFace::readMLJson(const QJsonObject& data)
{
    mScore = float(data["score"].toDouble());
    mLeftEyeState = eyeStateFromJson(data["leftEyeState"]);
    mRightEyeState = eyeStateFromJson(data["rightEyeState"]);
    mHasMLData = data.contains("landmarksScores");
    mLandmarkScores = {};
    const QJsonArray scores = data["landmarksScores"].toArray();
    // The score array has a fixed length, so surplus entries are ignored. With two stored scores,
    // entries 0 and 1 are filled and the others keep the reset value.
    for (qsizetype index = 0; index < std::min<qsizetype>(scores.size(), KXCoreMLFace::kLandmarkCount); ++index)
        mLandmarkScores[size_t(index)] = float(scores[index].toDouble());
}

// Also runs for records without effects data: absent keys read as zero, which clears values left
// from an earlier use of the object. Bounds and landmarks belong to both sources and are read by
// `fromJson`.
void KXExploreFace::readEffectsJson(const QJsonObject& data)
{
    mFace.flags = data["flags"].toInt();
    mFace.count = data["count"].toInt();
    mFace.angle = float(data["angle"].toDouble());
    mFace.radius = float(data["radius"].toDouble());
    mFace.eyeRight = rectFromJson(data["eyeRight"].toObject());
    mFace.eyeLeft = rectFromJson(data["eyeLeft"].toObject());
    mFace.irisRight = vec3FromJson(data["irisRight"].toObject());
    mFace.irisLeft = vec3FromJson(data["irisLeft"].toObject());
    mFace.age = float(data["age"].toDouble());
    mFace.gender = float(data["gender"].toDouble());
    mHasEffectsData = data.contains("center");
    mFace.center = mHasEffectsData ? pointFromJson(data["center"].toObject()) : _KXPointF {};
}

// Missing keys aren't errors: they become zero, empty or null values, and the result is
// `kKXNoError` either way.
int KXExploreFace::fromJson(const QJsonObject& json)
{
    mVersion = json["version"].toInt();
    mGuid = json["guid"].toString();
    mTimestamp = QDateTime::fromString(json["timestamp"].toString(), Qt::ISODate);
    if (!json.contains("data")) {
        // Clearing the flags is enough here: `mFace` and the scores keep their old values, but
        // `getEffectsData` and `toJson` go by the flags.
        mHasEffectsData = false;
        mHasMLData = false;
        return kKXNoError;
    }
    const QJsonObject data = json["data"].toObject();
    mFace.bounds = intRectFromJson(data["bounds"].toObject());
    mBoundsIR = rectFromJson(data["boundsIR"].toObject());
    mFace.landmarks = {};
    const QJsonArray landmarks = data["landmarks"].toArray();
    for (qsizetype index = 0; index < std::min<qsizetype>(landmarks.size(), KXCoreMLFace::kLandmarkCount); ++index)
        mFace.landmarks[size_t(index)] = pointFromJson(landmarks[index].toObject());
    readEffectsJson(data);
    readMLJson(data);
    return kKXNoError;
}
