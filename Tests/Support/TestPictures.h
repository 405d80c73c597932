#pragma once

#include "Platform/Core/KXImage.h"
#include "Tests/Support/TestSupport.h"

struct TestPictureOptions {
    int depth = 16;
    int planes = 4;
    int variant = 0;          ///< Each gives another picture.
    bool translucent = false; ///< Whether alpha varies.
};

/// A picture with something of everything: ramps of lightness and hue, hard edges, fine noise, black, white and grey.
KXImagePtr makeTestPicture(_KXRect bounds, const TestPictureOptions& options = {});

/// Saves the picture as NAME.png in the folder that KX_TEST_PICTURES names, for a person to look at; without it, does
/// nothing.
void keepTestPicture(const __KXImage* image, const char* name);

/// The largest difference between two samples, where 1 is full scale; infinite unless the bounds are the same.
float maxDifference(const __KXImage* a, const __KXImage* b);

/// Whether the bounds are the same, and at most the share `outliers` of the pixels differs by more than `tolerance`.
/// Pixels within `margin` of the edge don't count.
testing::AssertionResult picturesMatch(const __KXImage* a, const __KXImage* b, float tolerance = 0, float outliers = 0,
                                       int margin = 0);

inline void PrintTo(const _KXRectF& rect, std::ostream* stream)
{
    *stream << '(' << rect.x << ' ' << rect.y << ' ' << rect.width << ' ' << rect.height << ')';
}

inline void PrintTo(const _KXRect& rect, std::ostream* stream)
{
    PrintTo(KXRectToKXRectF(rect), stream);
}
