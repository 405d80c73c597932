#pragma once

#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Tests/Support/GPUTest.h"
#include "Tests/Support/TestPictures.h"

/// Two steps of a half float near white: what a pass on the GPU may differ by from the same pass on the CPU.
inline constexpr float kHalfFloatTolerance = 0.002f;

inline constexpr auto kOnCPU = KXCorePixelJob::kRenderModeCPU;
inline constexpr auto kOnGPU = KXCorePixelJob::kRenderModeGPU;

/// Starts the GPU and the pixel creator unless they are running, and returns the status.
int startEngine(bool validate = true);

/// The base of tests that render lazy images.
class RenderTest : public GPUTest {
protected:
    void SetUp() override;
};

/// A lazy image of `makeTestPicture`.
KXSharedPtrCpp<KXCoreImage> makeTestImage(_KXRect bounds, const TestPictureOptions& options = {});

/// Renders `rect`, or the whole image, and leaves the pixels where they lie. A failure fails the test and gives null.
KXImagePtr renderImage(const KXSharedPtrCpp<KXCoreImage>& image, KXCorePixelJob::RenderMode mode, _KXRectF rect = {});
/// Puts the whole image together from a render of each tile.
KXImagePtr renderInTiles(const KXSharedPtrCpp<KXCoreImage>& image, KXCorePixelJob::RenderMode mode, _KXSize tile);
