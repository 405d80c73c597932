#pragma once

#include "Platform/Core/KXGeometry.h"

#include <array>
#include <functional>
#include <vector>

/// A face as the face finder reports it, in image pixels.
struct KXEffectsFace {
    /// Bits of `flags`.
    static constexpr int32_t kRightEyeValid = 0x10;
    static constexpr int32_t kLeftEyeValid = 0x20;

    int32_t flags = 0;
    int32_t count = 0;
    float angle = 0;
    float radius = 0;
    _KXPointF center {};
    _KXRect bounds {};
    _KXRectF eyeRight {};
    _KXRectF eyeLeft {};
    _KXRectF mouth {};
    _KXVec3F irisRight {};
    _KXVec3F irisLeft {};
    float age = 0;
    float gender = 0;
    std::array<_KXPointF, 68> landmarks {};
};

struct __KXImage;
enum KXProgressCmdType : int;

/// The folder of OpenCV's cascade files (Debian's opencv-data).
inline constexpr const char* kKXEffectsCascadeFolder = "/usr/share/opencv4/haarcascades";

/// Finds the frontal faces of an image with OpenCV's cascade detector, and the eyes inside each: for each face its
/// rectangle, centre, radius (half the width), the eye rectangles with their valid bits and centres, the angle of the
/// line between the eyes in degrees, and a mouth rectangle below them. The records have no landmarks, age or gender.
/// `largeImage` lets the search look for smaller faces. `progress`, when given, is told of each stage and asked now and
/// then whether to go on: false ends the search with a cancel. Any thread may call it.
int KXEffectsFindFaces(const __KXImage* image, bool largeImage, int& count, std::vector<KXEffectsFace>& faces,
                       const std::function<bool(KXProgressCmdType)>* progress);

/// Fills `rect` of `destination` with the per-channel median of the `radius` neighbourhood of each of its pixels in
/// `source` (the part inside the source).
int KXEffectsMedian(const __KXImage* source, __KXImage* destination, const _KXRect* rect, int radius);

/// Finds the faces in an image, with their landmarks, age and gender. `cancel` is asked now and then; when it answers
/// true the search ends with a cancel. This library doesn't have the face finder.
int KXEffectsFindFaces2(const __KXImage* image, int options, int flags, int& count, std::vector<KXEffectsFace>& faces,
                        const std::function<bool()>& cancel);
