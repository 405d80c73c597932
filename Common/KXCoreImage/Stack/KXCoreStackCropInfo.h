#pragma once

#include "Platform/Core/KXGeometry.h"

/// The crop of a document, as the filters that lay themselves out inside it need to know it.
struct KXCoreStackCropInfo {
    bool enabled = false;
    float angle = 0; ///< The straightening angle in degrees.
    _KXRectF rect;   ///< At 100 %.

    friend bool operator==(const KXCoreStackCropInfo&, const KXCoreStackCropInfo&) = default;
};
