/*
 * Works out crop geometry and eye verdicts from a face's landmarks and scores, keeps faces as
 * dictionaries and thins out overlapping ones. `alignmentPoints` is the base of the geometry: the
 * transform, the aligned crop and `size` all start from it, so a change there moves them together,
 * and the landmarks have to be set first. The eye rectangles read the landmarks directly, while
 * the open or closed verdicts read just the two stored eye states.
 */
#include "Common/KXCoreML/Features/KXCoreMLFace.h"

#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Effects/KXEffectsGeometry.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

// `createInfo` and `loadInfo` share these keys. With a changed key, records stored earlier load as
// if the value were absent.
const CFStringRef kKeyScore = CFSTR("score");
const CFStringRef kKeyRect = CFSTR("rect");
const CFStringRef kKeyLandmarks = CFSTR("landmarks2D68");
const CFStringRef kKeyLandmarkScores = CFSTR("landmarkScores68");
const CFStringRef kKeyLeftClosed = CFSTR("leftEyeClosedScore");
const CFStringRef kKeyLeftOpen = CFSTR("leftEyeOpenScore");
const CFStringRef kKeyRightClosed = CFSTR("rightEyeClosedScore");
const CFStringRef kKeyRightOpen = CFSTR("rightEyeOpenScore");

// Each eye has six consecutive points from its first index; its two corners are that index and the
// one three further on.
constexpr int kRightEyeFirst = 36;
constexpr int kLeftEyeFirst = 42;
constexpr int kMouthLeft = 48;
constexpr int kMouthRight = 54;
/// Below this the eye-state model is not sure either way.
constexpr float kCertainEye = 0.5f;
// Lies below `kCertainEye`, so a caller can tell this fallback from a sure verdict, whose score is
// at least 0.5.
constexpr float kUncertainEyeScore = 0.25f;

_KXPointF add(_KXPointF a, _KXPointF b)
{
    return {a.x + b.x, a.y + b.y};
}
_KXPointF sub(_KXPointF a, _KXPointF b)
{
    return {a.x - b.x, a.y - b.y};
}
_KXPointF mul(_KXPointF a, float s)
{
    return {a.x * s, a.y * s};
}
float length(_KXPointF a)
{
    return std::hypot(a.x, a.y);
}

_KXPointF eyeMean(const KXCoreMLFace::Landmarks& landmarks, int first)
{
    _KXPointF sum {};
    for (int i = first; i < first + 6; ++i)
        sum = add(sum, mul(landmarks[size_t(i)], 1.0f / 6.0f));
    return sum;
}

// The higher score decides and becomes the certainty, and a tie counts as open. Closed 0.9 and
// open 0.1 give {false, 0.9}; closed 0.4 and open 0.3 give {true, 0.25}.
std::pair<bool, float> eyeOpen(const KXCoreMLEyeState& state)
{
    const float most = state.closedScore > state.openScore ? state.closedScore : state.openScore;
    if (most < kCertainEye)
        return {true, kUncertainEyeScore};
    return {state.openScore >= state.closedScore, most};
}

// The square is centred between the eye's corners and stays upright even if the eye is tilted.
// Corners (100, 50) and (130, 50) at scale 2 give a side of 60 and the rectangle (85, 20, 60, 60).
std::pair<_KXRectF, float> eyeRect(const KXCoreMLFace& face, int first, float scale)
{
    const _KXPointF corner = face.landmarks()[size_t(first)];
    const _KXPointF other = face.landmarks()[size_t(first + 3)];
    const float side = length(sub(other, corner)) * scale;
    const _KXPointF centre = mul(add(corner, other), 0.5f);
    float score = 0;
    for (int i = first; i < first + 6; ++i)
        score += face.landmarkScores()[size_t(i)];
    return {{centre.x - side * 0.5f, centre.y - side * 0.5f, side, side}, score / 6.0f};
}

// Carries the matrix through the untyped context pointer of the distortion call, so it has to
// outlive that call.
struct DistortContext {
    _KXMatrix4x4F toImage;
};

_KXPointF toImage(_KXPointF position, const void* context)
{
    // The crop's position carried into the source by the alignment, less half a pixel in each direction.
    const _KXPointF mapped = KXMatrix4x4FMapKXPointF(static_cast<const DistortContext*>(context)->toImage, position);
    return {mapped.x - 0.5f, mapped.y - 0.5f};
}

} // namespace

// The result is a square that turns with the face, in the order top left, bottom left, bottom
// right, top right for an upright one. Eye means (100, 100) and (160, 100) with a mouth middle of
// (130, 170) give the centre (130, 107) and a half side of max(120, 126) = 126, so the corners are
// (4, -19), (4, 233), (256, 233) and (256, -19).
std::array<_KXPointF, 4> KXCoreMLFace::alignmentPoints() const
{
    const _KXPointF eyeA = eyeMean(mLandmarks, kRightEyeFirst);
    const _KXPointF eyeB = eyeMean(mLandmarks, kLeftEyeFirst);
    const _KXPointF eyeAvg = mul(add(eyeA, eyeB), 0.5f);
    const _KXPointF eyeToEye = sub(eyeB, eyeA);
    const _KXPointF mouthAvg = mul(add(mLandmarks[kMouthLeft], mLandmarks[kMouthRight]), 0.5f);
    const _KXPointF eyeToMouth = sub(mouthAvg, eyeAvg);
    // The eye-to-mouth vector is turned by a quarter so that it points along the eye line; the sum
    // takes the face's direction from both, and its length is replaced below.
    _KXPointF x {eyeToEye.x + eyeToMouth.y, eyeToEye.y - eyeToMouth.x};
    const float norm = length(x);
    const float scale = std::max(2.0f * length(eyeToEye), 1.8f * length(eyeToMouth));
    x = mul(x, scale / norm);
    const _KXPointF y {-x.y, x.x};
    const _KXPointF c = add(eyeAvg, mul(eyeToMouth, 0.1f));
    return {sub(sub(c, x), y), add(sub(c, x), y), add(add(c, x), y), sub(add(c, x), y)};
}

// The same point that `alignmentPoints` centres its square on, so the two formulas have to change
// together.
_KXPointF KXCoreMLFace::faceCenter() const
{
    const _KXPointF eyeAvg = mul(add(eyeMean(mLandmarks, kRightEyeFirst), eyeMean(mLandmarks, kLeftEyeFirst)), 0.5f);
    const _KXPointF mouthAvg = mul(add(mLandmarks[kMouthLeft], mLandmarks[kMouthRight]), 0.5f);
    return add(eyeAvg, mul(sub(mouthAvg, eyeAvg), 0.1f));
}

_KXMatrix4x4F KXCoreMLFace::computeAlignmentTransform(float size) const
{
    const std::array<_KXPointF, 4> corners {_KXPointF {0, 0}, {0, size}, {size, size}, {size, 0}};
    const std::array<_KXPointF, 4> points = alignmentPoints();
    _KXMatrix4x4F matrix;
    KXMatrix4x4FHomography(corners.data(), points.data(), 4, matrix);
    return matrix;
}

// The corners are listed in the order of `alignmentPoints`, which pairs them one to one.
// `alignedFace` is written and `out` set only after every step has succeeded; until then `out` is
// null. The caller owns the crop.
int KXCoreMLFace::createAlignedFaceImage(__KXImage* image, int size, KXCoreMLFace& alignedFace, __KXImage*& out) const
{
    out = nullptr;
    const std::array<_KXPointF, 4> corners {
        _KXPointF {0, 0}, {0, float(size)}, {float(size), float(size)}, {float(size), 0}};
    const std::array<_KXPointF, 4> points = alignmentPoints();
    DistortContext context;
    KX_TRY(KXMatrix4x4FHomography(corners.data(), points.data(), 4, context.toImage));
    const _KXMatrix4x4F toCrop = KXMatrix4x4FInvert(context.toImage);
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(image, &params));
    // The other parameters stay those of the source image, so the crop takes its pixel format from
    // there.
    params.bounds = {0, 0, size, size};
    params.dataSourceType = kKXImageDataSourceDefault;
    KXImagePtr crop;
    KX_TRY(KXImageCreateWithParams3(params, crop.out()));
    KX_TRY(KXEffectsDistortImage(image, crop.get(), &params.bounds, &toImage, &context));
    alignedFace = transformed(toCrop);
    out = crop.detach();
    return kKXNoError;
}

// Scores and eye states come along unchanged with the copy.
KXCoreMLFace KXCoreMLFace::transformed(const _KXMatrix4x4F& matrix) const
{
    KXCoreMLFace face = *this;
    face.mRect = KXMatrix4x4FMapKXRectF(matrix, mRect);
    for (_KXPointF& point : face.mLandmarks)
        point = KXMatrix4x4FMapKXPointF(matrix, point);
    return face;
}

float KXCoreMLFace::size() const
{
    const std::array<_KXPointF, 4> p = alignmentPoints();
    float longest = 0;
    for (size_t i = 0; i < 4; ++i)
        longest = std::max(longest, length(sub(p[(i + 1) % 4], p[i])));
    return longest;
}

float KXCoreMLFace::landmarkScore() const
{
    return std::accumulate(mLandmarkScores.begin(), mLandmarkScores.end(), 0.0f) / float(kLandmarkCount);
}

std::pair<_KXRectF, float> KXCoreMLFace::leftEyeRect(float scale) const
{
    return eyeRect(*this, kLeftEyeFirst, scale);
}

std::pair<_KXRectF, float> KXCoreMLFace::rightEyeRect(float scale) const
{
    return eyeRect(*this, kRightEyeFirst, scale);
}

std::pair<bool, float> KXCoreMLFace::leftEyeOpen() const
{
    return eyeOpen(mLeftEye);
}

std::pair<bool, float> KXCoreMLFace::rightEyeOpen() const
{
    return eyeOpen(mRightEye);
}

// An uncertain eye has no say when the other is certain: a surely closed left eye and an unsure
// right one give false. With two certain eyes one open eye is enough, and with none the face
// counts as open.
bool KXCoreMLFace::eyesOpen() const
{
    const bool leftCertain = std::max(mLeftEye.closedScore, mLeftEye.openScore) >= kCertainEye;
    const bool rightCertain = std::max(mRightEye.closedScore, mRightEye.openScore) >= kCertainEye;
    if (leftCertain && rightCertain)
        return leftEyeOpen().first || rightEyeOpen().first;
    if (leftCertain)
        return leftEyeOpen().first;
    if (rightCertain)
        return rightEyeOpen().first;
    return true;
}

int KXCoreMLFace::createInfo(CFDictionaryRef& out) const
{
    CFMutableDictionaryPtr info = __CFDictionary::make();
    info->set(kKeyScore, mScore);
    info->set(kKeyRect, mRect);
    // Little-endian floats, as the platform keeps them.
    static_assert(sizeof(_KXPointF) == 8);
    info->set(kKeyLandmarks, __CFData::make(mLandmarks.data(), CFIndex(sizeof(mLandmarks))).get());
    info->set(kKeyLandmarkScores, __CFData::make(mLandmarkScores.data(), CFIndex(sizeof(mLandmarkScores))).get());
    info->set(kKeyLeftClosed, mLeftEye.closedScore);
    info->set(kKeyLeftOpen, mLeftEye.openScore);
    info->set(kKeyRightClosed, mRightEye.closedScore);
    info->set(kKeyRightOpen, mRightEye.openScore);
    out = info.detach();
    return kKXNoError;
}

// Absent landmarks or landmark scores leave the present ones in place, whereas an absent score,
// box or eye score gets its default. Data of the wrong length is refused before it is copied, but
// by then the score and the box have already been replaced.
int KXCoreMLFace::loadInfo(CFDictionaryRef info)
{
    // A stored record without its face gives no dictionary.
    KX_REQUIRE(info, kKXErrBadParam);
    mScore = info->get(kKeyScore, 0.0f);
    mRect = info->get(kKeyRect, _KXRectF {});
    if (const auto landmarks = info->find<CFDataRef>(kKeyLandmarks); landmarks && *landmarks) {
        KX_REQUIRE((*landmarks)->length() == CFIndex(sizeof(mLandmarks)), kKXErrGeneric);
        std::memcpy(mLandmarks.data(), (*landmarks)->bytes(), sizeof(mLandmarks));
    }
    if (const auto scores = info->find<CFDataRef>(kKeyLandmarkScores); scores && *scores) {
        KX_REQUIRE((*scores)->length() == CFIndex(sizeof(mLandmarkScores)), kKXErrGeneric);
        std::memcpy(mLandmarkScores.data(), (*scores)->bytes(), sizeof(mLandmarkScores));
    }
    mLeftEye = {info->get(kKeyLeftClosed, 0.0f), info->get(kKeyLeftOpen, 1.0f)};
    mRightEye = {info->get(kKeyRightClosed, 0.0f), info->get(kKeyRightOpen, 1.0f)};
    return kKXNoError;
}

// Only a kept face suppresses others. If A (0.9) overlaps B (0.8), and B overlaps C (0.7) but A
// doesn't, B goes and C stays.
void KXCoreMLFaceNonMaxSuppression(const std::vector<KXCoreMLFace>& faces, float iouThreshold,
                                   std::vector<KXCoreMLFace>& kept)
{
    std::vector<size_t> order(faces.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Sorting indices avoids moving the faces, and the stable sort keeps equally scored faces in
    // their input order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return faces[a].score() > faces[b].score(); });
    std::vector<size_t> chosen;
    while (!order.empty()) {
        const size_t best = order.front();
        chosen.push_back(best);
        std::vector<size_t> rest;
        for (size_t i = 1; i < order.size(); ++i) {
            const float iou = KXRectFIOU(faces[best].rect(), faces[order[i]].rect());
            // An unordered comparison keeps the face.
            if (!(iou >= iouThreshold))
                rest.push_back(order[i]);
        }
        order = std::move(rest);
    }
    // `kept` has to be a different vector from `faces`, which is still read after this.
    kept.clear();
    for (const size_t index : chosen)
        kept.push_back(faces[index]);
}
