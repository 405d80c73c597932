/*
 * Looks up cameras and lenses in lensfun's database and converts the calibration it finds into the
 * record that `KXRawDistort` takes. A lookup first finds the camera, which narrows the search for
 * the lens, and then interpolates the lens's calibration at the photo's focal length and aperture.
 * All access goes through `LockedDatabase`, which loads the shared database on first use and holds
 * one mutex for as long as it lives. Entries found belong to the database, so what is needed of
 * them is copied out before the lock goes.
 */
#include "Platform/Rawlix/Lens/KXRawLensDatabase.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/Foundation.h"

#include <QFile>

#include <lensfun.h>

#include <cmath>
#include <mutex>

namespace {

// The aspect ratio to which `findCorrections` converts a lens's crop factor. It matches the 3:2
// diagonal that `KXRawDistort` assumes.
constexpr float kCalibrationAspect = 1.5f;
/// Photos rarely record where they were focused, and most were focused far away. In metres.
constexpr float kFocusDistance = 1000;

/// The process's database, for as long as this object keeps other threads from it.
class LockedDatabase {
public:
    lfDatabase* operator->() const
    {
        // Loaded once, by whichever call comes first. The result of loading isn't checked here, so
        // without data files the lookups simply find nothing.
        static const std::unique_ptr<lfDatabase> database = [] {
            auto loaded = std::make_unique<lfDatabase>();
            loaded->Load();
            return loaded;
        }();
        return database.get();
    }

private:
    static inline std::mutex sMutex;
    // Taken on construction, so `operator->` can't run without it. The mutex isn't recursive: a
    // thread must not create a second `LockedDatabase` while it has one, which is why the helpers
    // take a reference.
    const std::lock_guard<std::mutex> mLock {sMutex};
};

/// The best of a search's results. Frees their list.
template <class Entry>
const Entry* takeBest(const Entry** results)
{
    // Only the list is freed, not the entries it points to, so the returned pointer outlives it.
    // lensfun puts the best match first, and gives a null list when there is none.
    const std::unique_ptr<const Entry*, decltype(&lf_free)> list(results, lf_free);
    return list ? *list : nullptr;
}

QByteArray toUtf8(CFStringRef text)
{
    return text ? text->toQString().trimmed().toUtf8() : QByteArray();
}

// lensfun takes a null name as "any". The pointer leads into `text`, which must outlive its use.
const char* orNull(const QByteArray& text)
{
    return text.isEmpty() ? nullptr : text.constData();
}

const lfCamera* findCamera(const LockedDatabase& database, const _KXRawlixLensData& data)
{
    const QByteArray maker = toUtf8(data.cameraMaker);
    const QByteArray model = toUtf8(data.cameraModel);
    if (model.isEmpty())
        return nullptr;
    // The strict search goes first, so that the looser one can't replace an exact match with a
    // similar model.
    const lfCamera* exact = takeBest(database->FindCameras(orNull(maker), model.constData()));
    return exact ? exact : takeBest(database->FindCamerasExt(orNull(maker), model.constData()));
}

const lfLens* findLens(const LockedDatabase& database, const lfCamera* camera, const _KXRawlixLensData& data)
{
    // The "mount" of a camera whose lens doesn't come off starts in lower case, and has just that lens.
    if (camera && camera->Mount && std::islower(static_cast<unsigned char>(camera->Mount[0])))
        return takeBest(database->FindLenses(camera, nullptr, nullptr));

    // From here the lens has to be identified by its model name. A null `camera` is allowed, and
    // leaves the mount open.
    const QByteArray maker = toUtf8(data.lensMaker);
    const QByteArray model = toUtf8(data.lensModel);
    if (model.isEmpty())
        return nullptr;
    // Files often name the camera's maker as that of the lens.
    const lfLens* ofMaker = takeBest(database->FindLenses(camera, orNull(maker), model.constData()));
    return ofMaker ? ofMaker : takeBest(database->FindLenses(camera, nullptr, model.constData()));
}

// Checked before the lock is taken, so a photo without names neither waits nor loads the database.
// Makers alone don't count, since neither search can start from them.
bool namesAnything(const _KXRawlixLensData& data)
{
    return !toUtf8(data.cameraModel).isEmpty() || !toUtf8(data.lensModel).isEmpty();
}

// Goes from the most reliable source to the least: the database's camera, the file's own factor,
// then the ratio of focal lengths, where 75 over 50 gives 1.5. The lens's own crop factor comes
// last, and amounts to assuming that the photo was taken on the calibration camera.
float cropFactorOf(const lfCamera* camera, const lfLens& lens, const _KXRawlixLensData& data)
{
    if (camera)
        return camera->CropFactor;
    if (data.scaleFactor35mm > 0)
        return data.scaleFactor35mm;
    return data.focalLength > 0 && data.focalLengthIn35mm > 0 ? data.focalLengthIn35mm / data.focalLength
                                                              : lens.CropFactor;
}

bool readDistortion(const lfLens& lens, float focalLength, KXRAWLENSPARAMS& params)
{
    lfLensCalibDistortion found {};
    if (!lens.InterpolateDistortion(focalLength, found))
        return false;
    switch (found.Model) {
    case LF_DIST_MODEL_POLY3:
        // `KXRawDistort` reads the coefficient of this model from `distK1`, and those of the
        // others from `distParamA` onwards.
        params.model = kKXRawDistortionPoly3;
        params.distK1 = found.Terms[0];
        return true;
    case LF_DIST_MODEL_POLY5:
    case LF_DIST_MODEL_PTLENS:
        params.model = found.Model == LF_DIST_MODEL_POLY5 ? kKXRawDistortionPoly5 : kKXRawDistortionPTLens;
        params.distParamA = found.Terms[0];
        params.distParamB = found.Terms[1];
        // Poly5 has just two terms, so the third is taken for PTLens only.
        params.distParamC = found.Model == LF_DIST_MODEL_PTLENS ? found.Terms[2] : 0;
        return true;
    default: return false;
    }
}

/// `radiusScale` is the record's radius over lensfun's.
bool readVignetting(const lfLens& lens, float focalLength, float aperture, float radiusScale, KXRAWLENSPARAMS& params)
{
    lfLensCalibVignetting found {};
    if (!(aperture > 0) || !lens.InterpolateVignetting(focalLength, aperture, kFocusDistance, found)
        || found.Model != LF_VIGNETTING_MODEL_PA) {
        return false;
    }
    // The terms multiply r², r⁴ and r⁶, so each is divided by the same power of the scale to give
    // the same darkening at the same place. For a 4:3 calibration the scale is 0.9245, and a first
    // term of -0.5 becomes -0.585.
    params.vigK1 = found.Terms[0] / std::pow(radiusScale, 2.0f);
    params.vigK2 = found.Terms[1] / std::pow(radiusScale, 4.0f);
    params.vigK3 = found.Terms[2] / std::pow(radiusScale, 6.0f);
    return true;
}

void readChromaticAberration(const lfLens& lens, float focalLength, KXRAWLENSPARAMS& params)
{
    lfLensCalibTCA found {};
    if (!lens.InterpolateTCA(focalLength, found))
        return;
    if (found.Model == LF_TCA_MODEL_LINEAR) {
        params.kr = found.Terms[0];
        params.kb = found.Terms[1];
    } else if (found.Model == LF_TCA_MODEL_POLY3) {
        // lensfun alternates red and blue, from the constant term up to the square one.
        params.tcaVr = found.Terms[0];
        params.tcaVb = found.Terms[1];
        params.tcaCr = found.Terms[2];
        params.tcaCb = found.Terms[3];
        params.tcaBr = found.Terms[4];
        params.tcaBb = found.Terms[5];
    }
}

} // namespace

void KXRawLensDatabase::read()
{
    (void)LockedDatabase().operator->();
}

bool KXRawLensDatabase::addFile(const QString& path)
{
    // The standard data is loaded before this file, as `operator->` comes first. The temporary
    // keeps the lock until the whole expression is done.
    return LockedDatabase()->Load(QFile::encodeName(path).constData()) == LF_NO_ERROR;
}

QString KXRawLensDatabase::findLensName(const _KXRawlixLensData& data)
{
    if (!namesAnything(data))
        return {};
    const LockedDatabase database;
    const lfLens* lens = findLens(database, findCamera(database, data), data);
    return lens ? QString::fromUtf8(lens->Model) : QString();
}

std::optional<KXRAWLENSPARAMS> KXRawLensDatabase::findCorrections(const _KXRawlixLensData& data)
{
    if (!namesAnything(data))
        return std::nullopt;
    const LockedDatabase database;
    const lfCamera* camera = findCamera(database, data);
    const lfLens* lens = findLens(database, camera, data);
    if (!lens)
        return std::nullopt;

    // A zoom's correction at a guessed focal length would be worse than none.
    const bool isPrime = lens->MaxFocal <= lens->MinFocal;
    if (!(data.focalLength > 0) && !isPrime)
        return std::nullopt;
    // A prime has one focal length, so the database can stand in for a file that doesn't give it.
    const float focalLength = data.focalLength > 0 ? data.focalLength : lens->MinFocal;

    // Compares diagonals over the short side. A 4:3 calibration gives 1.6667 / 1.8028 = 0.9245,
    // which `buildGeometricMap` cancels again for a 4:3 picture, so that equal crops end at a
    // `cropScale` of 1.
    const float aspectScale = std::hypot(lens->AspectRatio, 1.0f) / std::hypot(kCalibrationAspect, 1.0f);
    KXRAWLENSPARAMS params;
    params.cameraCrop = cropFactorOf(camera, *lens, data);
    params.lensCrop = lens->CropFactor * aspectScale;
    // Both are read into variables first, since `||` on the calls themselves would skip vignetting
    // whenever distortion was found.
    const bool hasDistortion = readDistortion(*lens, focalLength, params);
    const bool hasVignetting = readVignetting(*lens, focalLength, data.aperture, aspectScale, params);
    readChromaticAberration(*lens, focalLength, params);
    // Chromatic aberration alone isn't enough for a result; it only accompanies one of the other
    // two.
    return hasDistortion || hasVignetting ? std::optional(params) : std::nullopt;
}

// An unknown lens is no error: `name` becomes null and the status is still `kKXNoError`. Otherwise
// the caller receives the reference.
int KXRawlixGetLensMatch2(const _KXRawlixLensData& lens, CFStringRef* name)
{
    KX_REQUIRE(name, kKXErrBadParam);
    const QString found = KXRawLensDatabase::findLensName(lens);
    *name = found.isEmpty() ? nullptr : CFString::make(found).detach();
    return kKXNoError;
}

void KXRawlixDumpKXRAWLENSPARAMS(const KXRAWLENSPARAMS& p, const char* label)
{
    // Being set is enough, even to an empty value. The chromatic aberration fields aren't printed.
    if (!qEnvironmentVariableIsSet("KX_LOG_LENS"))
        return;
    KXLogUTF8("%s> model:%d crop:%g/%g distortion:(%g %g %g %g) k1:%g added:(%g %g) vignetting:(%g %g %g)", label,
              p.model, p.lensCrop, p.cameraCrop, p.distParamA, p.distParamB, p.distParamC, p.distParamD, p.distK1,
              p.distAddParamA, p.distAddParamB, p.vigK1, p.vigK2, p.vigK3);
}
