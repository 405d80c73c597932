/*
 * Makes repeatable pictures for tests of image code and compares the results pixel by pixel.
 * `makeTestPicture` asks `colorAt` for each pixel's colour, which depends on nothing but the
 * place, the size and the variant, so equal requests give equal pictures. `maxDifference` and
 * `picturesMatch` both measure through `differenceAt`, and first make sure that the pictures exist
 * and cover the same bounds. `keepTestPicture` stands apart and saves a picture for viewing.
 */
#include "Tests/Support/TestPictures.h"

#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsDriver.h"

#include <glm/trigonometric.hpp>

#include <QColor>
#include <QImage>

namespace {

/// The same for a place whenever it is asked, from 0 to 1.
float noiseAt(glm::ivec2 place, int seed)
{
    // Large odd factors spread neighbouring places and seeds over all the bits, and the shifts
    // bring the high bits down to the lowest 16, which become the result.
    uint32_t hash = uint32_t(place.x) * 73856093u ^ uint32_t(place.y) * 19349663u ^ uint32_t(seed) * 83492791u;
    hash = (hash ^ (hash >> 15)) * 2246822519u;
    return float((hash ^ (hash >> 13)) & 0xffff) / 0xffff;
}

// `fraction` is the place within the picture, from 0 to 1 on both axes, and sets the large shapes;
// `place` in whole pixels feeds just the noise.
glm::vec3 colorAt(glm::ivec2 place, glm::vec2 fraction, int variant)
{
    static const std::array<glm::vec3, 8> kPatches {{{0, 0, 0},
                                                     {1, 1, 1},
                                                     {0.5f, 0.5f, 0.5f},
                                                     {0.9f, 0.1f, 0.1f},
                                                     {0.1f, 0.7f, 0.2f},
                                                     {0.1f, 0.2f, 0.9f},
                                                     {0.85f, 0.65f, 0.55f},
                                                     {0.06f, 0.03f, 0.02f}}};
    // Odd variants are turned by a quarter, so they differ from the even ones in layout as well as
    // in hue.
    if (variant % 2 == 1)
        fraction = {fraction.y, 1 - fraction.x};
    // The bottom fifth is a row of eight flat patches without noise, which the variant shifts
    // along: at 0.3, variant 2 shows patch 2 + 2 = 4, the green.
    if (fraction.y > 0.8f)
        return kPatches[(size_t(fraction.x * kPatches.size()) + variant) % kPatches.size()];

    const float angle = 7.0f * fraction.y + 1.3f * float(variant);
    // Three cosines about a third of a turn apart, moved into the range 0 to 1, run through the
    // hues from top to bottom.
    const glm::vec3 hue = 0.5f + 0.5f * glm::cos(angle + glm::vec3(0, 2.1f, 4.2f));
    // Three seeds for each variant, so that no two channels or variants share their noise.
    const glm::vec3 noise(noiseAt(place, 3 * variant), noiseAt(place, 3 * variant + 1),
                          noiseAt(place, 3 * variant + 2));
    // The sine is near 0 at both sides and largest in the middle, so the ramp runs from black to
    // white with the strongest colour between them.
    glm::vec3 color = glm::mix(glm::vec3(fraction.x), hue, 0.7f * std::sin(3.1f * fraction.x));
    // Inverts a disc, which gives a hard curved edge. It is measured in fractions, so it is an
    // ellipse unless the picture is square.
    if (std::hypot(fraction.x - 0.6f, fraction.y - 0.4f) < 0.15f)
        color = 1.0f - color;
    return glm::mix(color, noise, 0.06f);
}

// Takes the channel that differs most, alpha included. Both pictures must contain the place.
float differenceAt(const __KXImage* a, const __KXImage* b, int x, int y)
{
    const KXPixel difference = glm::abs(KXEffectsInput(a).texel(x, y) - KXEffectsInput(b).texel(x, y));
    return std::max({difference.r, difference.g, difference.b, difference.a});
}

std::string describePixel(const __KXImage* image, _KXPoint place)
{
    const KXPixel pixel = KXEffectsInput(image).texel(place.x, place.y);
    return KXUtilsFormat("(%.4f %.4f %.4f %.4f)", pixel.r, pixel.g, pixel.b, pixel.a);
}

} // namespace

KXImagePtr makeTestPicture(_KXRect bounds, const TestPictureOptions& options)
{
    KXImagePtr picture = KXImageMake(bounds, options.depth, options.planes);
    EXPECT_OK(KXEffectsMapPixels(picture, bounds, nullptr, [&](glm::ivec2 place) {
        // Counts from the corner of the bounds, so pictures of one size have the same content
        // wherever they lie.
        place -= glm::ivec2(bounds.x, bounds.y);
        // The half aims at the pixel's centre: four pixels across lie at 0.125, 0.375, 0.625 and
        // 0.875, never at 0 or 1.
        const glm::vec2 fraction = (glm::vec2(place) + 0.5f) / glm::vec2(bounds.width, bounds.height);
        // Swings from -0.1 to 1.3, so that clamping leaves areas that are fully transparent and
        // fully opaque as well as the slopes between them.
        const float wave = 0.6f + 0.7f * std::sin(5 * fraction.x + 4 * fraction.y + float(options.variant));
        return KXPixel(colorAt(place, fraction, options.variant), options.translucent ? glm::clamp(wave, 0.f, 1.f) : 1);
    }));
    return picture;
}

float maxDifference(const __KXImage* a, const __KXImage* b)
{
    // Bounds include the position: equal sizes at different places count as different.
    if (!a || !b || a->bounds() != b->bounds())
        return std::numeric_limits<float>::infinity();
    float largest = 0;
    for (int y = a->bounds().y; y < a->bounds().bottom(); ++y) {
        for (int x = a->bounds().x; x < a->bounds().right(); ++x)
            largest = std::max(largest, differenceAt(a, b, x, y));
    }
    return largest;
}

testing::AssertionResult picturesMatch(const __KXImage* a, const __KXImage* b, float tolerance, float outliers,
                                       int margin)
{
    if (!a || !b)
        return testing::AssertionFailure() << "a picture is missing";
    if (a->bounds() != b->bounds()) {
        return testing::AssertionFailure() << "the bounds are " << testing::PrintToString(a->bounds()) << " and "
                                           << testing::PrintToString(b->bounds());
    }

    const _KXRect rect = KXRectInset(a->bounds(), margin, margin);
    int differing = 0;
    float largest = 0;
    _KXPoint worst;
    for (int y = rect.y; y < rect.bottom(); ++y) {
        for (int x = rect.x; x < rect.right(); ++x) {
            const float difference = differenceAt(a, b, x, y);
            // Written as a negation so that a difference that is not a number counts as too large.
            differing += !(difference <= tolerance);
            if (!(difference <= largest)) {
                largest = difference;
                worst = {x, y};
            }
        }
    }
    // The share refers to the pixels inside the margin: for 100 by 80 and 0.01, up to 80 may
    // differ. At the default of 0, a single one fails.
    if (float(differing) <= outliers * float(rect.width) * float(rect.height))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << differing << " pixels of " << testing::PrintToString(rect)
                                       << " differ by more than " << tolerance << "; at " << worst.x << ", " << worst.y
                                       << " they are " << describePixel(a, worst) << " and " << describePixel(b, worst);
}

void keepTestPicture(const __KXImage* image, const char* name)
{
    const QByteArray folder = qgetenv("KX_TEST_PICTURES");
    if (folder.isEmpty() || !image)
        return;
    // The bounds may start anywhere, while a QImage starts at 0, 0, hence the offsets when reading
    // below.
    const _KXRect b = KXImageGetBounds(image);
    QImage picture(b.width, b.height, QImage::Format_RGBA8888);
    // The PNG has eight bits a channel and holds 0 to 1 only, so brighter or negative samples are
    // clipped in the saved copy.
    const auto unit = [](float value) { return std::clamp(value, 0.0f, 1.0f); };
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const _KXVec4F p = KXImageGetPixel(image, b.x + x, b.y + y);
            picture.setPixelColor(x, y, QColor::fromRgbF(unit(p.x), unit(p.y), unit(p.z), unit(p.w)));
        }
    // The folder must exist already, since saving doesn't create it. A failure goes unreported and
    // doesn't affect the test.
    picture.save(QString::fromUtf8(folder) + "/" + QString::fromUtf8(name) + ".png");
}
