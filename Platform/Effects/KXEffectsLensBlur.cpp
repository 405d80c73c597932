/*
 * Blurs an image with a lens-shaped aperture whose size follows a mask, then mixes the result with
 * the sharp image. Initialisation draws the aperture at several sizes into a dense table and, for
 * the gather, into compact runs of taps. The gather picks a slice by each pixel's mask value and
 * averages powered colours, which lets highlights dominate. Initialisation must come before the
 * gather, which indexes `runs`, empty until then. The highlight boost is read when a gather
 * starts, so it can change without rebuilding the table.
 */
#include "Platform/Effects/KXEffectsLensBlur.h"

#include "Platform/Effects/KXEffectsDriver.h"

#include <glm/exponential.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Infinities and not-a-number take the fallback, not the nearest limit; a plain clamp would let
// not-a-number through.
float heldTo(float value, float low, float high, float fallback)
{
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

/// The distance from the centre to the aperture's edge in the direction `angle`, for an aperture of radius 1.
float apertureEdge(float angle, int sides, float curvature)
{
    const float segment = 2 * std::numbers::pi_v<float> / float(sides);
    // A flat blade at the bottom, as a lens's iris is usually drawn.
    const float turned = angle + std::numbers::pi_v<float> / 2 + segment / 2;
    // The angle from the middle of the nearest blade, within half a segment either way. With six
    // sides, -90 degrees turns to 30, and 30 - 0 - 30 = 0, the middle of a blade.
    const float phi = turned - segment * std::floor(turned / segment) - segment / 2;
    // A straight edge: cos 30 = 0.866 at the middle of a blade of six, rising to 1 at the corners.
    const float polygon = std::cos(segment / 2) / std::cos(phi);
    // Blends towards 1, the circle, or below towards the square of the distance: 0.866 becomes 1
    // at curvature 1 and 0.75 at -1. The corners are at 1 already and don't move.
    if (curvature >= 0)
        return polygon + (1 - polygon) * curvature;
    return polygon + (polygon * polygon - polygon) * -curvature;
}

} // namespace

__KXEffectsLensBlur* KXEffectsLensBlurCreate(float scale)
{
    auto* blur = new __KXEffectsLensBlur;
    blur->scale = scale;
    return blur;
}

__KXEffectsLensBlur* KXEffectsLensBlurRetain(__KXEffectsLensBlur* blur)
{
    if (blur)
        blur->AddRef();
    return blur;
}

void KXEffectsLensBlurRelease(__KXEffectsLensBlur* blur)
{
    if (blur)
        blur->Release();
}

int KXEffectsLensBlurInit(__KXEffectsLensBlur* blur, float radius, int sides, float curvature, float,
                          float opticQuality)
{
    KX_REQUIRE(blur, kKXErrBadParam);
    // Settings that aren't finite fall back to no blur, a round aperture and an even disc.
    const float r = heldTo(radius, 0, float(kKXEffectsLensBlurMaxRadius), 0);
    const int blades = std::clamp(sides, 3, 11);
    const float bend = heldTo(curvature, -1, 1, 1);
    const float quality = heldTo(opticQuality, -1, 1, 0);
    blur->radius = r;
    blur->sides = blades;
    blur->curvature = bend;
    blur->opticQuality = quality;
    // Rounded up so that the soft rim fits: radius 2.3 gives half size 3 and width 7. Radius 0
    // leaves a single slice with one tap.
    blur->n = int(std::ceil(r));
    blur->w = 2 * blur->n + 1;
    blur->d = blur->n > 0 ? kKXEffectsLensBlurSlices : 1;
    const int n = blur->n;
    const int w = blur->w;
    blur->table.assign(size_t(w) * size_t(w) * size_t(blur->d), 0.0f);
    blur->runs.assign(size_t(blur->d), {});
    for (int z = 0; z < blur->d; ++z) {
        const float sliceRadius = r * float(z + 1) / float(blur->d);
        for (int y = -n; y <= n; ++y) {
            __KXEffectsLensBlur::Run run {.dy = y};
            for (int x = -n; x <= n; ++x) {
                const float rho = std::sqrt(float(x * x + y * y));
                const float edge = sliceRadius * apertureEdge(std::atan2(float(y), float(x)), blades, bend);
                // The rim fades over one pixel: with the edge at 5, a tap at 4.5 counts fully, at
                // 5 half and at 5.5 not at all.
                const float coverage = std::clamp(edge - rho + 0.5f, 0.0f, 1.0f);
                const float u = edge > 0 ? std::min(rho / edge, 1.0f) : 0;
                // Over a disc u * u averages 0.5, so the quality shifts weight between centre and
                // rim while roughly keeping the total. At quality 1 the centre gets 0.5 and the
                // rim 1.5.
                const float weight = coverage * std::max(0.0f, 1 + quality * (u * u - 0.5f));
                blur->table[(size_t(z) * size_t(w) + size_t(y + n)) * size_t(w) + size_t(x + n)] = weight;
                // A run starts at the first weighted tap. Growing it fills skipped columns with
                // zeros, so a weight's index stays its column less `run.dx`, as the gather
                // expects.
                if (weight > 0) {
                    if (run.weights.empty())
                        run.dx = x;
                    run.weights.resize(size_t(x - run.dx + 1), 0.0f);
                    run.weights.back() = weight;
                }
            }
            if (!run.weights.empty())
                blur->runs[size_t(z)].push_back(std::move(run));
        }
    }
    return kKXNoError;
}

int KXEffectsLensBlurGetBlurTable(const __KXEffectsLensBlur* blur, const float** data, int* n, int* w, int* d)
{
    KX_REQUIRE(blur && data && n && w && d, kKXErrBadParam);
    *data = blur->table.data();
    *n = blur->n;
    *w = blur->w;
    *d = blur->d;
    return kKXNoError;
}

void KXEffectsLensBlurSetHiliteBoost(__KXEffectsLensBlur* blur, float boost)
{
    if (blur)
        blur->hiliteBoost = heldTo(boost, 0, 10, 0);
}

float KXEffectsLensBlurGetHiliteBoost(const __KXEffectsLensBlur* blur)
{
    return blur ? blur->hiliteBoost : 0;
}

int KXEffectsLensBlurSlice(const __KXEffectsLensBlur* blur, float mask)
{
    // Mask 0.5 with 16 slices gives slice 8. Mask 1 would give 16, one past the end, and is held
    // to 15.
    return std::clamp(int(std::clamp(mask, 0.0f, 1.0f) * float(blur->d)), 0, blur->d - 1);
}

int KXEffectsLensBlurApply(const __KXImage* source, __KXImage* destination, const __KXImage* mask, const _KXRect* rect,
                           const __KXEffectsLensBlur* blur, __KXProgress* progress)
{
    KX_REQUIRE(source && destination && blur, kKXErrBadParam);
    const int n = blur->n;
    // The exponent of the power mean; without a boost it is 1 and the mean is an ordinary one.
    const float gamma = blur->hiliteBoost + 1;
    const float inverse = 1 / gamma;
    const KXEffectsInput image = KXEffectsInput::clampedToEdge(source);
    const KXEffectsInput weights = KXEffectsInput::clampedToEdge(mask);
    return KXEffectsRunBands(destination, *rect, progress, [&](_KXRect band) {
        // The band grown by the kernel's half size, so the gather can index the tiles without
        // bounds checks.
        const _KXRect needed = KXRectInset(band, -n, -n);
        // The powers are taken once for each pixel, not once for each tap that reads it.
        struct Tiles {
            std::vector<glm::vec3> powered;
            std::vector<float> masks;
            std::vector<float> alphas;
        };
        // Shared ownership keeps the tiles alive after this function returns its row function, and
        // copies of that function share them.
        auto tiles = std::make_shared<Tiles>();
        const size_t count = size_t(needed.width) * size_t(needed.height);
        tiles->powered.resize(count);
        tiles->alphas.resize(count);
        if (mask)
            tiles->masks.resize(count);
        std::vector<KXPixel> row(size_t(needed.width));
        for (int y = 0; y < needed.height; ++y) {
            image.readRow(needed.x, needed.y + y, row);
            for (int x = 0; x < needed.width; ++x) {
                const KXPixel& p = row[size_t(x)];
                const size_t at = size_t(y) * size_t(needed.width) + size_t(x);
                tiles->powered[at] = glm::pow(glm::max(glm::vec3(p), glm::vec3(0.0f)), glm::vec3(gamma));
                tiles->alphas[at] = p.a;
            }
            if (mask) {
                // Reuses `row`, whose colours have been taken out by now.
                weights.readRow(needed.x, needed.y + y, row);
                for (int x = 0; x < needed.width; ++x)
                    tiles->masks[size_t(y) * size_t(needed.width) + size_t(x)] = row[size_t(x)].r;
            }
        }
        return [tiles, needed, mask, n, blur, inverse, &image](std::span<KXPixel> pixels, int x0, int y) {
            const int stride = needed.width;
            for (size_t i = 0; i < pixels.size(); ++i) {
                const int x = x0 + int(i);
                const size_t centre = size_t(y - needed.y) * size_t(stride) + size_t(x - needed.x);
                const float m = mask ? std::clamp(tiles->masks[centre], 0.0f, 1.0f) : 1.0f;
                // With `n` 10 and mask 0.25 this is 3. Mask 0 leaves only the centre tap, whose
                // weight is then multiplied by 0, so the pixel keeps its own colour below.
                const int r = int(std::ceil(float(n) * m));
                glm::vec3 sum(0.0f);
                float total = 0;
                for (const __KXEffectsLensBlur::Run& run : blur->runs[size_t(KXEffectsLensBlurSlice(blur, m))]) {
                    if (run.dy < -r || run.dy > r)
                        continue;
                    // Clips the run to the pixel's own reach; if nothing remains, `first` exceeds
                    // `last` and the loop doesn't run.
                    const int first = std::max(run.dx, -r);
                    const int last = std::min(run.dx + int(run.weights.size()) - 1, r);
                    // The row offset is signed, since `run.dy` may be negative: stride 100, centre
                    // 5050 and `run.dy` -2 give 4850.
                    const size_t base = centre + size_t(ptrdiff_t(run.dy) * stride);
                    for (int dx = first; dx <= last; ++dx) {
                        const size_t at = size_t(ptrdiff_t(base) + dx);
                        float k = run.weights[size_t(dx - run.dx)];
                        if (mask)
                            k *= tiles->masks[at];
                        // Dividing by the gathered weight later means the table needs no
                        // normalising. A neighbour with mask 0 adds nothing, so protected areas
                        // don't bleed into blurred ones.
                        sum += tiles->powered[at] * k;
                        total += k;
                    }
                }
                // A pixel that gathered no weight keeps its own colour.
                if (total > 0) {
                    // Takes the power back: with boost 1, equal weights of 0 and 1 give the root
                    // of 0.5, about 0.71, where a plain mean gives 0.5. The result is capped at 1
                    // in every depth.
                    const glm::vec3 mean = glm::min(glm::pow(sum / total, glm::vec3(inverse)), glm::vec3(1.0f));
                    pixels[i] = KXPixel(mean, tiles->alphas[centre]);
                } else {
                    pixels[i] = image.texel(x, y);
                }
            }
        };
    });
}

int KXEffectsLensBlurMix(const __KXImage* blurred, const __KXImage* sharp, const __KXImage* mask,
                         __KXImage* destination, const _KXRect* rect, __KXProgress* progress)
{
    KX_REQUIRE(blurred && sharp && destination, kKXErrBadParam);
    const int depth = destination->depth();
    if (depth != 8 && depth != 16 && depth != 32)
        return kKXErrBadFormat;
    // The alpha is the sharp image's, as the kernel keeps it: the blur's own alpha would let a preview and an export
    // of a translucent photo differ.
    if (!mask) {
        return KXEffectsMapPixels(
            destination, *rect, progress, [](KXPixel b, KXPixel o) { return KXPixel(glm::vec3(b), o.a); }, blurred,
            sharp);
    }
    // The integer depths take the mix rounded to a whole sample (plus 0.5, truncated), which the row write keeps.
    const float full = depth == 8 ? 255.0f : depth == 16 ? 65535.0f : 0.0f;
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](KXPixel b, KXPixel o, KXPixel m) {
            // In an 8-bit mask, level 5 gives an even mix and level 10 already the full blur.
            const float a = std::min(1.0f, m.r * 25.5f);
            const glm::vec3 mixed = glm::vec3(o) * (1.0f - a) + glm::vec3(b) * a;
            // A `full` of 0 marks the float depth, whose mix is neither rounded nor divided.
            return KXPixel(full > 0 ? glm::trunc(mixed * full + 0.5f) / full : mixed, o.a);
        },
        blurred, sharp, mask);
}
