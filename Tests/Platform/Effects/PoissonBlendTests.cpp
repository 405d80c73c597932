#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Effects/KXEffectsMaxPoolResize.h"
#include "Platform/Effects/KXEffectsPoissonBlend.h"
#include "Tests/Support/TestPictures.h"

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>
#include <random>

namespace {

KXImagePtr plane(int width, int height, int depth)
{
    __KXImage* out = nullptr;
    EXPECT_OK(KXImageCreateWithParams2({0, 0, width, height}, depth, 1, kKXColorSpaceTypeGray, 0,
                                       kKXImageDataSourceMemory, &out));
    return KXImagePtr::adopt(out);
}

/// The same equations, written out for a direct sparse solve: 4-neighbour Laplacian of the hole, the target on its
/// edge, and the montage's gradients between pixels of one label; with no shifts given, none across a seam.
std::vector<double> directSolve(const __KXImage* target, const __KXImage* montage, const __KXImage* mask,
                                const __KXImage* labels, int channel)
{
    const int w = target->width(), h = target->height();
    std::vector<int> index(size_t(w * h), -1);
    int n = 0;
    for (int i = 0; i < w * h; ++i)
        if (*mask->pixel(i % w, i / w))
            index[size_t(i)] = n++;
    auto value = [&](const __KXImage* image, int x, int y) { return double(image->pixel<uint16_t>(x, y)[channel]); };
    std::vector<Eigen::Triplet<double>> entries;
    Eigen::VectorXd b = Eigen::VectorXd::Zero(n);
    for (int i = 0; i < w * h; ++i) {
        const int row = index[size_t(i)];
        if (row < 0)
            continue;
        const int x = i % w, y = i / w;
        int degree = 0;
        const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
        for (int d = 0; d < 4; ++d) {
            const int nx = x + dx[d], ny = y + dy[d];
            if (nx < 0 || nx >= w || ny < 0 || ny >= h)
                continue;
            ++degree;
            const int q = index[size_t(ny * w + nx)];
            if (q >= 0 && *labels->pixel(x, y) == *labels->pixel(nx, ny))
                b[row] += value(montage, x, y) - value(montage, nx, ny);
            if (q >= 0)
                entries.emplace_back(row, q, -1.0);
            else
                b[row] += value(target, nx, ny);
        }
        entries.emplace_back(row, row, double(degree));
    }
    Eigen::SparseMatrix<double> a(n, n);
    a.setFromTriplets(entries.begin(), entries.end());
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver(a);
    const Eigen::VectorXd solution = solver.solve(b);
    return std::vector<double>(solution.data(), solution.data() + n);
}

} // namespace

TEST(EffectsPoissonBlend, MatchesADirectSparseSolveAndLeavesTheRestAlone)
{
    const int w = 40, h = 30;
    const KXImagePtr target = makeTestPicture({0, 0, w, h}, {.depth = 16, .planes = 4});
    const KXImagePtr montage = makeTestPicture({0, 0, w, h}, {.depth = 16, .planes = 4, .variant = 2});
    const KXImagePtr mask = plane(w, h, 8), labels = plane(w, h, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inHole = (x >= 8 && x < 30 && y >= 5 && y < 22) || (x < 3 && y < 4); // one touches the corner
            *mask->pixel(x, y) = inHole ? 255 : 0;
            *labels->pixel(x, y) = inHole ? (x < 18 ? 1 : 2) : 0;
        }
    // Outside the hole the montage equals the target, as the pipeline makes it.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (!*mask->pixel(x, y))
                std::memcpy(montage->pixel<uint16_t>(x, y), target->pixel<uint16_t>(x, y), 8);
    KXImagePtr output;
    ASSERT_OK(KXImageCreateLike(target, target->bounds(), output.out()));
    ASSERT_OK(KXEffectsPoissonBlend(target, montage, mask, labels, 40, 0, 2, nullptr, output));
    for (int channel = 0; channel < 3; ++channel) {
        const std::vector<double> expected = directSolve(target, montage, mask, labels, channel);
        int i = 0;
        double worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint16_t got = output->pixel<uint16_t>(x, y)[channel];
                if (*mask->pixel(x, y))
                    worst = std::max(worst, std::abs(got - std::clamp(expected[size_t(i++)], 0.0, 65535.0)));
                else
                    ASSERT_EQ(got, target->pixel<uint16_t>(x, y)[channel]);
            }
        EXPECT_LE(worst, 1.0) << channel;
    }
    EXPECT_EQ(output->pixel<uint16_t>(10, 10)[3], montage->pixel<uint16_t>(10, 10)[3]) << "alpha is the montage's";

    // A seam band changes the result near the seam between the two labels, and only inside the hole.
    KXImagePtr banded;
    ASSERT_OK(KXImageCreateLike(target, target->bounds(), banded.out()));
    ASSERT_OK(KXEffectsPoissonBlend(target, montage, mask, labels, 40, 3, 2, nullptr, banded));
    EXPECT_GT(maxDifference(banded, output), 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (!*mask->pixel(x, y))
                ASSERT_EQ(std::memcmp(banded->pixel(x, y), target->pixel(x, y), 8), 0);

    KXImagePtr unblended;
    ASSERT_OK(KXImageCreateLike(target, target->bounds(), unblended.out()));
    ASSERT_OK(KXEffectsPoissonBlend(target, montage, mask, labels, 0, 0, 1, nullptr, unblended));
    EXPECT_EQ(maxDifference(unblended, montage), 0.0f);

    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    KXProgressSetCancel(progress, true);
    EXPECT_EQ(KXEffectsPoissonBlend(target, montage, mask, labels, 40, 0, 0, progress, output), kKXErrCancelled);
    EXPECT_EQ(KXEffectsPoissonBlend(target, montage, mask, labels, 40, 9, 0, nullptr, output), kKXErrBadParam);
}

TEST(EffectsPoissonBlend, TakesTheSourcesGradientsAcrossSeamsAndMeetsTheSurroundings)
{
    // A texture that repeats every 12 pixels across, over a ramp that brightens to the right. The hole is filled by
    // copies two periods to either side, which hold the right texture but are darker or brighter than the hole's
    // surroundings: the blend must bring back the undamaged picture, edges and the seam between the copies included.
    const int w = 120, h = 40;
    const _KXRect hole {40, 10, 20, 20};
    std::mt19937 random(5);
    std::uniform_int_distribution<int> grain(0, 8000);
    std::vector<int> tile(size_t(12 * h));
    for (int& t : tile)
        t = grain(random);
    const KXImagePtr clean = KXImageMake({0, 0, w, h}, 16, 3), damaged = KXImageMake({0, 0, w, h}, 16, 3);
    const KXImagePtr mask = plane(w, h, 8), labels = plane(w, h, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = 10000 + 300 * x + tile[size_t(y * 12 + x % 12)] + 1000 * c;
                clean->pixel<uint16_t>(x, y)[c] = uint16_t(v);
                damaged->pixel<uint16_t>(x, y)[c] = KXPointInRect({x, y}, hole) ? 65535 : uint16_t(v);
            }
    const std::vector<_KXPoint> shifts {{-24, 0}, {24, 0}};
    const KXImagePtr montage = KXImageMake({0, 0, w, h}, 16, 3);
    ASSERT_OK(KXImageBlit(damaged, damaged->bounds(), montage, montage->bounds()));
    for (int y = hole.y; y < hole.bottom(); ++y)
        for (int x = hole.x; x < hole.right(); ++x) {
            const int label = x < 50 ? 1 : 2;
            *mask->pixel(x, y) = 255;
            *labels->pixel(x, y) = uint8_t(label);
            std::memcpy(montage->pixel(x, y), damaged->pixel(x + shifts[size_t(label - 1)].x, y), 6);
        }
    ASSERT_GT(maxDifference(montage, clean), 7000.0f / 65535);

    KXImagePtr output;
    ASSERT_OK(KXImageCreateLike(damaged, damaged->bounds(), output.out()));
    ASSERT_OK(KXEffectsPoissonBlend(damaged, montage, mask, labels, 40, 0, 2, nullptr, output));
    EXPECT_LE(maxDifference(output, clean), 1.5f / 65535);

    // A copy whose source the blend can't find in the target gives no gradient across its seams, and the texture along
    // them goes with it.
    for (int y = hole.y; y < hole.bottom(); ++y)
        montage->pixel<uint16_t>(hole.x + 9, y)[0] ^= 1;
    ASSERT_OK(KXEffectsPoissonBlend(damaged, montage, mask, labels, 40, 0, 2, nullptr, output));
    EXPECT_GT(maxDifference(output, clean), 1000.0f / 65535);
}

TEST(EffectsPoissonBlend, AnExactCopyOverAHoleThatStillShowsItComesBackAsItIs)
{
    // A texture that repeats every 12 pixels across and 10 down, its hole not blotted out, filled by copies of whole
    // periods: each copy holds what the hole already shows, so it also holds under no shift, which would give its seams
    // no gradient. The blend must take the copies' own shifts and give the picture back unchanged, in each corner of
    // the picture as well as in its middle.
    const int w = 96, h = 60;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> grain(2000, 60000);
    std::vector<int> tile(size_t(12 * 10 * 3));
    for (int& t : tile)
        t = grain(random);
    const KXImagePtr picture = KXImageMake({0, 0, w, h}, 16, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                picture->pixel<uint16_t>(x, y)[c] = uint16_t(tile[size_t(((y % 10) * 12 + x % 12) * 3 + c)]);
    struct Case {
        _KXRect hole;
        _KXPoint left, right; // the shifts of the copies that fill the hole's two halves
    };
    for (const Case& c : {Case {{36, 20, 26, 21}, {-24, 0}, {24, 0}}, Case {{0, 0, 20, 16}, {24, 0}, {0, 20}},
                          Case {{70, 40, 26, 20}, {-36, 0}, {0, -30}}}) {
        const KXImagePtr mask = plane(w, h, 8), labels = plane(w, h, 8);
        KXImageFill(mask.get(), 0);
        KXImageFill(labels.get(), 0);
        const KXImagePtr montage = KXImageMake({0, 0, w, h}, 16, 3);
        ASSERT_OK(KXImageBlit(picture, picture->bounds(), montage, montage->bounds()));
        for (int y = c.hole.y; y < c.hole.bottom(); ++y)
            for (int x = c.hole.x; x < c.hole.right(); ++x) {
                const bool left = x < c.hole.x + c.hole.width / 2;
                const _KXPoint shift = left ? c.left : c.right;
                *mask->pixel(x, y) = 255;
                *labels->pixel(x, y) = left ? 1 : 2;
                ASSERT_TRUE(KXPointInRect({x + shift.x, y + shift.y}, picture->bounds()));
                ASSERT_FALSE(KXPointInRect({x + shift.x, y + shift.y}, c.hole));
                std::memcpy(montage->pixel(x, y), picture->pixel(x + shift.x, y + shift.y), 6);
            }
        ASSERT_EQ(maxDifference(montage, picture), 0.0f);
        KXImagePtr output;
        ASSERT_OK(KXImageCreateLike(picture, picture->bounds(), output.out()));
        ASSERT_OK(KXEffectsPoissonBlend(picture, montage, mask, labels, 40, 0, 2, nullptr, output));
        EXPECT_LE(maxDifference(output, picture), 0.5f / 65535) << c.hole.x << "," << c.hole.y;
    }
}

TEST(EffectsMaxPoolResize, KeepsEveryHolePixelUnderTheNearestNeighbourMapping)
{
    const int w = 37, h = 23, sw = 9, sh = 7;
    for (int depth : {8, 16}) {
        const KXImagePtr mask = plane(w, h, depth);
        KXImageSetPixel(mask, 36, 22, {1.0f / 65535 + 1e-6f, 0, 0, 1}); // the far corner, and a faint value
        KXImageSetPixel(mask, 4, 3, {1, 1, 1, 1});
        const KXImagePtr small = plane(sw, sh, 8);
        ASSERT_OK(KXEffectsMaxPoolResize(mask, small));
        int marked = 0;
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
                marked += *small->pixel(x, y) != 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (KXImageGetPixel(mask, x, y).x > 0)
                    EXPECT_NE(*small->pixel(x * sw / w, y * sh / h), 0) << x << "," << y << " at " << depth;
        EXPECT_EQ(marked, depth == 8 ? 1 : 2);
    }
}
