#pragma once

#include "Platform/Core/KXGeometry.h"

#include <QMatrix4x4>

/// The orthographic projection that takes the rectangle's least corner to (-1, -1) and its greatest to (1, 1).
/// `flip` negates the projected y.
QMatrix4x4 KXGPUMakeOrthoMatrix(_KXRectF rect, bool flip);
