#pragma once

#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"

#include <QString>

/// A generated picture: red across with diagonal stripes, green down, blue fixed, so that a flip, a shift, a scale or
/// a blur shows.
KXImagePtr makeSkyPicture(int width, int height, float blue = 0.9f);

/// Writes `pixels` as a PNG file of the effects' components (or the user's) of that kind, category and name, as an
/// installed component would hold it. False when it can't.
bool writeEffectTexture(KXProductSupportType type, CFStringRef category, CFStringRef name, const __KXImage* pixels,
                        bool user = false);
