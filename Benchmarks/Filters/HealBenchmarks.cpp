#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterHealingStroke.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestPictures.h"

#include <benchmark/benchmark.h>

// One healing stroke over a spot 200 pixels across on a 24-megapixel picture, on the CPU: tracing the stroke, the
// mesh, the weights and the membrane, and the healed pixels of the stroke's area.

namespace {

constexpr _KXRect k24Megapixels {0, 0, 6000, 4000};

const KXImagePtr& photo()
{
    static const KXImagePtr picture = makeTestPicture(k24Megapixels);
    return picture;
}

KXImagePtr spotStroke(_KXPointF centre, float radius)
{
    const int side = int(std::ceil(2 * radius)) + 2;
    const _KXRect bounds {int(centre.x) - side / 2, int(centre.y) - side / 2, side, side};
    const KXImagePtr mask = KXImageMake(bounds, 8, 1);
    KXImageFill(mask.get(), 0);
    for (int y = bounds.y; y < bounds.bottom(); ++y)
        for (int x = bounds.x; x < bounds.right(); ++x)
            if (std::hypot(x + 0.5f - centre.x, y + 0.5f - centre.y) < radius)
                KXImageSetPixel(mask, x, y, {1, 1, 1, 1});
    return mask;
}

void Retouch_HealSpot24MPCPU(benchmark::State& state)
{
    // The stroke's outline is traced from its mask through the pixel creator, which needs the engine.
    if (startEngine(false) != kKXNoError)
        return state.SkipWithError("no engine");
    const KXImagePtr mask = spotStroke({3000, 2000}, 100);
    const KXSharedPtrCpp<KXCoreImage> base = KXCoreImage::imageFromKXImage(photo().get());
    const KXSharedPtrCpp<KXCoreImage> stroke = KXCoreImage::imageFromKXImage(mask.get());
    const _KXRectF area = KXRectToKXRectF(mask->bounds());
    for (auto _ : state) {
        KXCoreFilterHealingStroke heal;
        heal.setBaseImage(base.get());
        heal.setStrokeImage(stroke.get());
        const KXSharedPtrCpp<KXCoreImage> healed = heal.outputImage();
        if (!healed || !renderImage(healed, kOnCPU, area))
            return state.SkipWithError("the heal failed");
    }
    state.SetLabel("target: at most 1 s");
}
BENCHMARK(Retouch_HealSpot24MPCPU)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
