#pragma once

#include "Platform/Core/KXGeometry.h"

#include <array>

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
