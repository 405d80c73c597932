#pragma once

#include "Platform/Core/KXGeometry.h"

/// One face that face enhancement found, as a record copied by value: its rectangle in image pixels at 100 % and
/// whether it is enhanced.
struct KXCoreStackFaceEnhancementInfo {
    _KXRectF faceRect {0, 0, 0, 0};
    bool enabled = false;

    friend bool operator==(const KXCoreStackFaceEnhancementInfo&, const KXCoreStackFaceEnhancementInfo&) = default;
};
