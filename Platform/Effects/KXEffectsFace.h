#pragma once

#include "Platform/Core/KXGeometry.h"

#include <array>
#include <functional>
#include <vector>

/// A face as the face finder reports it, in image pixels.
struct KXEffectsFace {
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

/// Finds the faces in an image, with their landmarks, age and gender. `cancel` is asked now and then; when it answers
/// true the search ends with a cancel. This library doesn't have the face finder.
int KXEffectsFindFaces2(const __KXImage* image, int options, int flags, int& count, std::vector<KXEffectsFace>& faces,
                        const std::function<bool()>& cancel);
