#include "Platform/Core/KXPixelRun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

namespace {

/// The layout of `planes` samples of `bits` per pixel, each pixel padded by `padding` bytes.
KXPixelFormat format(int bits, int planes, bool alpha, int padding = 0)
{
    const KXImageDataType type = bits == 32 ? kKXImageDataTypeFloat : kKXImageDataTypeUnsigned;
    KXImageLayout layout = KXImageLayout::interleaved(bits, type, planes, 0);
    layout.colBytes += padding;
    return {layout, alpha};
}

std::vector<uint8_t> compact(const std::vector<uint8_t>& padded, int count, ptrdiff_t step, ptrdiff_t pixelBytes)
{
    std::vector<uint8_t> out(size_t(count * pixelBytes));
    for (int i = 0; i < count; ++i)
        std::memcpy(out.data() + i * pixelBytes, padded.data() + i * step, size_t(pixelBytes));
    return out;
}

} // namespace

// Grey to RGBA, four planes to one, RGB to RGBA, RGBA to RGB and the same planes in another depth take their own loops
// when both runs are packed: every byte is what the general plane-by-plane road gives, for every depth, values out of
// range and not-a-number included.
TEST(PixelRun, PackedGreyAndFirstPlaneConversionsMatchTheGeneralRoad)
{
    std::mt19937 random(7);
    constexpr int kCount = 257;
    for (const int fromBits : {8, 16, 32})
        for (const int toBits : {8, 16, 32})
            for (const auto& [fromPlanes, toPlanes, fromAlpha, toAlpha] :
                 {std::tuple {1, 4, false, true}, std::tuple {4, 1, true, false}, std::tuple {4, 1, false, false},
                  std::tuple {3, 4, false, true}, std::tuple {4, 3, true, false}, std::tuple {4, 3, false, false},
                  std::tuple {4, 4, true, true}, std::tuple {3, 3, false, false}, std::tuple {1, 1, false, false}}) {
                SCOPED_TRACE(testing::Message()
                             << fromBits << " to " << toBits << ", " << fromPlanes << " to " << toPlanes);
                const KXPixelFormat from = format(fromBits, fromPlanes, fromAlpha);
                std::vector<uint8_t> source(size_t(kCount * from.layout.colBytes));
                for (uint8_t& byte : source)
                    byte = uint8_t(random());
                if (fromBits == 32) {
                    auto* floats = reinterpret_cast<float*>(source.data());
                    for (int i = 0; i < kCount * fromPlanes; ++i)
                        floats[i] = std::uniform_real_distribution<float>(-0.5f, 1.5f)(random);
                    floats[3] = std::numeric_limits<float>::quiet_NaN();
                    floats[5] = std::numeric_limits<float>::quiet_NaN();
                }
                const KXPixelFormat to = format(toBits, toPlanes, toAlpha);
                std::vector<uint8_t> fast(size_t(kCount * to.layout.colBytes));
                KXPixelRunConvert(source.data(), from, fast.data(), to, kCount);

                const KXPixelFormat paddedTo = format(toBits, toPlanes, toAlpha, 3);
                std::vector<uint8_t> general(size_t(kCount * paddedTo.layout.colBytes));
                KXPixelRunConvert(source.data(), from, general.data(), paddedTo, kCount);
                EXPECT_EQ(fast, compact(general, kCount, paddedTo.layout.colBytes, to.layout.colBytes));
            }
}
