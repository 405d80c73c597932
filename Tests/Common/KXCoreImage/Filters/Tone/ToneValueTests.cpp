/*
 * Feeds small pictures of known pixels through the tone filters and compares what comes out with
 * expected numbers. Many of the pixel checks are table rows: a row builds and sets up a filter,
 * pixelsImage() turns its input colours into a one-row image, and a single parameterized test
 * renders it on the CPU and again on the GPU. The other tests cover what such a table cannot show,
 * such as a neutral filter handing back its input pointer, setters reporting a change, copies
 * between filter kinds, and the status and log of a render that has no picture.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterAdjustShadows.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterAdjustmentLayer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhite.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhiteChannelMixer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhiteColorResponse.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhitePoints.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterChannelMixer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorBalance.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorCorrection.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorEnhancer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterCompression.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterContrast.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterDesaturate.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterEncodeSRGB.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterExposure.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterLevels.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterProtectColors.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterReplaceColor.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSaturation.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterShadowsAndHilights.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSplitTone.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterTint.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterToneEnhancer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterWindow.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsColorMath.h"
#include "Tests/Support/RenderTest.h"

#include <functional>

// Values that the filters must give, worked out by hand, on both paths.

namespace {

using Color = _KXVec4F;

// One row of the table. Entry i of `in` is the pixel at x = i and entry i of `out` is what must
// come back there, so `out` must not be longer than `in`. The filter is held as a factory so that
// a row can be rendered more than once, with a new filter each time.
struct ValueCase {
    std::string name;
    std::function<KXSharedPtrCpp<KXCoreFilter>()> make;
    std::vector<Color> in;
    std::vector<Color> out;
    float tolerance = 2e-3f;
};

// Filter cannot be deduced from a lambda, so a row names it explicitly, and that also fixes the
// type behind `auto& f` in its setup. The tolerance is left out of the braces and keeps its
// default of 2e-3.
template <class Filter>
ValueCase valueCase(std::string name, std::function<void(Filter&)> setUp, std::vector<Color> in, std::vector<Color> out)
{
    // The setup is captured by value because the factory runs long after this call has returned.
    return {std::move(name),
            [setUp] {
                auto filter = KXMakeShared<Filter>();
                setUp(*filter);
                return KXSharedPtrCpp<KXCoreFilter>(std::move(filter));
            },
            std::move(in), std::move(out)};
}

Color gray(float v, float a = 1)
{
    return {v, v, v, a};
}

// Lays the colours out as an image one pixel high, with colour i at x = i; three colours give a 3
// x 1 picture. Neighbouring pixels are unrelated samples, so this suits filters that treat a pixel
// on its own.
KXSharedPtrCpp<KXCoreImage> pixelsImage(const std::vector<Color>& colors)
{
    const KXImagePtr pixels = KXImageMake({0, 0, int(colors.size()), 1}, 32, 4);
    for (size_t x = 0; x < colors.size(); ++x)
        KXImageSetPixel(pixels, int(x), 0, colors[x]);
    return KXCoreImage::imageFromKXImage(pixels);
}

// Comes to 245 / 510, about 0.4804, which is the mean of 11/255 and 234/255. The tint row and the
// skin checks of ProtectColors combine it with the same chroma pair, so a change here moves both.
const float kFleshY = (11 + 234) / 510.0f;

/// A colour of the given luma and chroma.
Color fromYCbCr(float y, float cb, float cr)
{
    const glm::vec3 rgb = KXColorMath::YCbCrtoRGB({y, cb, cr});
    return {rgb.r, rgb.g, rgb.b, 1};
}

// Builds the rows. Their names end up in the test names, so each must be unique and made of
// characters that are valid in an identifier.
std::vector<ValueCase> valueCases()
{
    // Red has a luma of 0.299. Desaturating it by half gives 0.5 * 1 + 0.5 * 0.299 = 0.6495 for
    // red and 0.5 * 0.299 = 0.1495 for the other two channels. In the colour response row a red
    // weight of -0.2 takes it to 0.299 - 0.2 = 0.099.
    const Color red {1, 0, 0, 1};
    // Orange lies halfway between red and yellow, so it takes half of the red weight: its luma
    // 0.299 + 0.5 * 0.587 = 0.5925 drops by 0.1 to 0.4925. Yellow itself keeps its luma of 0.886,
    // as does a grey.
    const Color orange {1, 0.5f, 0, 1};
    // The default shadow adjustment multiplies the three channels by the same 1.064, which keeps
    // the hue: 0.2 becomes 0.2128 and 0.05 becomes 0.0532.
    const Color dark {0.2f, 0.1f, 0.05f, 1};
    // Serves as both input and expected output of the tint row, since full skin protection must
    // cancel full vibrance at this colour.
    const Color flesh = fromYCbCr(kFleshY, -0.14509805f, 0.19411765f);
    // Whites at 1 divide by 0.749019623, so 0.25 gives 0.33377 and 0.76 passes 1 and is clipped.
    // Contrast points of -1 and 1 compute (v - 0.250980407) * 2.00787401, which leaves 0.5 in
    // place. Full desaturation lands on the largest channel, 0.6, not on the luma. In the channel
    // mixer the row is the output and column 3 a constant: 0.2 + 1 is clipped to 1, -0.4 to 0, and
    // 0.6 + 0.5 * 0.2 gives 0.7.
    return {
        valueCase<KXCoreFilterBlackAndWhitePoints>("WhitesStretch", [](auto& f) { f.setWhites(1); },
                                                   {gray(0.25f), gray(0.76f)}, {gray(0.33377f), gray(1)}),
        valueCase<KXCoreFilterBlackAndWhitePoints>("BlacksLift", [](auto& f) { f.setBlacks(1); }, {gray(0), gray(1)},
                                                   {gray(0.200627f), gray(1)}),
        valueCase<KXCoreFilterBlackAndWhitePoints>("BothDown", [](auto& f) { f.setBlacks(-1), f.setWhites(-1); },
                                                   {gray(0.25f), gray(1)}, {gray(0), gray(0.749019623f)}),
        valueCase<KXCoreFilterContrast>("ContrastKeepsTheMiddle", [](auto& f) { f.setContrast(0.8f); },
                                        {gray(0), gray(0.5f), gray(1), gray(0.25f)},
                                        {gray(0), gray(0.5f), gray(1), gray(0.2f)}),
        valueCase<KXCoreFilterContrast>("ContrastPoints", [](auto& f) { f.setBlackPoint(-1), f.setWhitePoint(1); },
                                        {gray(0.2f), gray(0.8f), gray(0.5f)},
                                        {gray(0), gray(1), gray((0.5f - 0.250980407f) * 2.00787401f)}),
        valueCase<KXCoreFilterSaturation>("SaturationDownToGray", [](auto& f) { f.setAmount(-1); },
                                          {{0.6f, 0.3f, 0.1f, 0.5f}}, {gray(0.6f, 0.5f)}),
        valueCase<KXCoreFilterLevels>("LevelsStretch", [](auto& f) { f.setBlack(0.2f), f.setWhite(0.8f); },
                                      {gray(0.2f), gray(0.5f), gray(0.9f)}, {gray(0), gray(0.5f), gray(1)}),
        valueCase<KXCoreFilterLevels>("LevelsMidPoint", [](auto& f) { f.setMidPt(0.25f); }, {gray(0.25f)},
                                      {gray(0.5f)}),
        // Black and white at one level make a threshold, and a mid point at either end still takes what lies at or
        // below black to 0 and what lies at or above white to 1.
        valueCase<KXCoreFilterLevels>("LevelsThreshold",
                                      [](auto& f) { f.setBlack(0.4f), f.setWhite(0.4f), f.setMidPt(0.6f); },
                                      {gray(0.2f), gray(0.8f)}, {gray(0), gray(1)}),
        valueCase<KXCoreFilterLevels>("LevelsMidPointAtBlack", [](auto& f) { f.setMidPt(0); }, {gray(0), gray(1)},
                                      {gray(0), gray(1)}),
        valueCase<KXCoreFilterLevels>("LevelsMidPointAtWhite", [](auto& f) { f.setMidPt(1); },
                                      {gray(0), gray(0.5f), gray(1)}, {gray(0), gray(0), gray(1)}),
        valueCase<KXCoreFilterWindow>("WindowFadesBelow", [](auto& f) { f.setBlack(0.5f); },
                                      {gray(0.3f), gray(0.45f), gray(0.7f)}, {gray(0), gray(0.225f), gray(0.7f)}),
        valueCase<KXCoreFilterWindow>("WindowCutsAbove", [](auto& f) { f.setWhite(0.5f); },
                                      {gray(0.65f), gray(0.5f), gray(0)}, {gray(0), gray(0.5f), gray(0)}),
        valueCase<KXCoreFilterGamma>("NewGamma", [](auto&) {}, {gray(0.25f)}, {gray(std::pow(0.25f, 0.454545438f))}),
        valueCase<KXCoreFilterEncodeSRGB>("EncodeSRGBToeCurveAndClip", [](auto&) {},
                                          {{0.002f, 0.5f, 1.5f, 0.3f}, {-0.2f, 0.0031308f, 0.18f, 1}},
                                          {{0.02584f, 0.73536f, 1, 0.3f}, {0, 0.04045f, 0.46135f, 1}}),
        valueCase<KXCoreFilterInvert>("Invert", [](auto&) {}, {{0.2f, 0.7f, 1, 0.3f}}, {{0.8f, 0.3f, 0, 0.3f}}),
        valueCase<KXCoreFilterDesaturate>("DesaturateHalfWay", [](auto& f) { f.setAmount(0.5f); }, {red, gray(1)},
                                          {{0.6495f, 0.1495f, 0.1495f, 1}, gray(1)}),
        valueCase<KXCoreFilterAdjustShadows>("AdjustShadowsDefault", [](auto&) {}, {dark, gray(1)},
                                             {{0.2128f, 0.1064f, 0.0532f, 1}, gray(1)}),
        valueCase<KXCoreFilterAdjustShadows>("AdjustShadowsHalves", [](auto& f) { f.setContrast(-1); }, {gray(0.001f)},
                                             {gray(0.0005f)}),
        valueCase<KXCoreFilterBlackAndWhiteColorResponse>("ColorResponseByParts", [](auto& f) { f.setRed(-0.2f); },
                                                          {red, orange, gray(0.3f), {1, 1, 0, 1}},
                                                          {gray(0.099f), gray(0.4925f), gray(0.3f), gray(0.886f)}),
        valueCase<KXCoreFilterBlackAndWhiteChannelMixer>("ChannelMixerKeepsGray", [](auto& f) { f.setFilter(37); },
                                                         {gray(0.42f)}, {gray(0.42f)}),
        valueCase<KXCoreFilterChannelMixer>(
            "ChannelMixerSaturatesAndClamps",
            [](auto& f) { f.setMixture(0, 3, 1), f.setMixture(1, 1, -1), f.setMixture(2, 0, 0.5f); },
            {{0.2f, 0.4f, 0.6f, 0.25f}}, {{1, 0, 0.7f, 0.25f}}),
        valueCase<KXCoreFilterColorBalance>(
            "ColorBalanceBlackFollowsTheDarkRow",
            [](auto& f) { f.setSetting(2, 1, 5), f.setSetting(0, 0, 0.5f), f.setSetting(0, 1, 5); }, {gray(0)},
            {{1.402f * 0.5f, 0, 0, 1}}),
        valueCase<KXCoreFilterSplitTone>("SplitToneWithoutAmounts",
                                         [](auto& f) { f.setHiliteAmount(0), f.setShadowAmount(0); },
                                         {orange, gray(0.3f)}, {orange, gray(0.3f)}),
        valueCase<KXCoreFilterTint>("TintSparesTheFleshCentre",
                                    [](auto& f) { f.setVibrance(1), f.setSkinProtectionAmount(1); }, {flesh}, {flesh}),
    };
}

// RenderTest is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second testing::Test base.
class ToneValues : public RenderTest, public testing::WithParamInterface<ValueCase> {};

} // namespace

// Renders one row on both paths against the same numbers, so the CPU code and the shader are held
// to a common answer and not merely to each other.
TEST_P(ToneValues, MatchWhatTheCurvesGive)
{
    const ValueCase& row = GetParam();
    for (const auto path : {kOnCPU, kOnGPU}) {
        // A new filter for each path keeps anything it may have stored during the CPU render from
        // reaching the GPU one.
        const KXSharedPtrCpp<KXCoreFilter> filter = row.make();
        // The image is a temporary that this statement releases, so the test relies on the filter
        // keeping its own reference until the output is rendered.
        filter->setInputImage(pixelsImage(row.in).get());
        const KXImagePtr result = renderImage(filter->outputImage(), path);
        // Without a result there are no pixels to read, so the row ends here; a failed CPU render
        // also skips the GPU one.
        ASSERT_TRUE(result);
        // All four channels are compared, alpha included, because several rows use an alpha below
        // 1 to show that it passes through unchanged.
        for (size_t x = 0; x < row.out.size(); ++x) {
            const Color pixel = KXImageGetPixel(result, int(x), 0);
            const Color& expected = row.out[x];
            const char* where = path == kOnCPU ? "CPU" : "GPU";
            EXPECT_NEAR(pixel.x, expected.x, row.tolerance) << where << " pixel " << x;
            EXPECT_NEAR(pixel.y, expected.y, row.tolerance) << where << " pixel " << x;
            EXPECT_NEAR(pixel.z, expected.z, row.tolerance) << where << " pixel " << x;
            EXPECT_NEAR(pixel.w, expected.w, row.tolerance) << where << " pixel " << x;
        }
    }
}

// The generator replaces gtest's running index with the row's name, so a failure or a test filter
// can refer to the row directly.
INSTANTIATE_TEST_SUITE_P(Tone, ToneValues, testing::ValuesIn(valueCases()),
                         [](const auto& info) { return info.param.name; });

// A filter whose settings change nothing must return the very input pointer, which spares a render
// pass. Comparing pixels would not notice an extra pass that copies the picture, so the addresses
// are compared.
TEST(ToneIdentities, ReturnTheInputItself)
{
    const KXSharedPtrCpp<KXCoreImage> input = pixelsImage({gray(0.5f)});
    // Taking an rvalue reference lets the same helper accept a temporary and a named filter passed
    // with std::move. Nothing is moved out of the filter; it is only configured and asked while it
    // is still alive.
    const auto same = [&](KXCoreFilter&& filter) {
        filter.setInputImage(input.get());
        return filter.outputImage().get() == input.get();
    };
    EXPECT_TRUE(same(KXCoreFilterContrast()));
    EXPECT_TRUE(same(KXCoreFilterSaturation()));
    EXPECT_TRUE(same(KXCoreFilterLevels()));
    EXPECT_TRUE(same(KXCoreFilterWindow()));
    EXPECT_TRUE(same(KXCoreFilterColorBalance()));
    EXPECT_TRUE(same(KXCoreFilterChannelMixer()));
    EXPECT_TRUE(same(KXCoreFilterTint()));
    EXPECT_TRUE(same(KXCoreFilterBlackAndWhitePoints()));
    // These three alter the picture with their default settings, so a new one is no identity. For
    // gamma the NewGamma row shows the effect: 0.25 goes to about 0.533.
    EXPECT_FALSE(same(KXCoreFilterGamma()));
    EXPECT_FALSE(same(KXCoreFilterInvert()));
    EXPECT_FALSE(same(KXCoreFilterBlackAndWhiteChannelMixer()));

    // Amounts this close to zero count as no change, on either side of it, although they are not
    // exactly 0.
    for (const float amount : {0.005f, -0.009f}) {
        KXCoreFilterVibrance vibrance;
        vibrance.setAmount(amount);
        EXPECT_TRUE(same(std::move(vibrance))) << amount;
    }
    // Gamma is neutral around 1 and not at its default, and 0.04 to either side must still be
    // treated as neutral.
    for (const float gamma : {1.04f, 0.96f}) {
        KXCoreFilterGamma filter;
        filter.setGamma(gamma);
        EXPECT_TRUE(same(std::move(filter))) << gamma;
    }
    // Picking a blend mode while the amount stays at its default must not be enough to cause a
    // pass.
    KXCoreFilterDesaturate desaturate;
    desaturate.setBlendMode(kKXBlendModeMultiply);
    EXPECT_TRUE(same(std::move(desaturate)));
}

// The setters return true only when the stored element takes a new value, so a repeated value and
// a rejected index both give false.
TEST(ToneSetters, ReportWhetherAnElementChanged)
{
    KXCoreFilterColorBalance balance;
    // A new colour balance holds 0 here, so writing 0 is no change; the same goes for the second
    // write of 2 below.
    EXPECT_FALSE(balance.setSetting(1, 1, 0));
    EXPECT_TRUE(balance.setSetting(1, 1, 2));
    EXPECT_FALSE(balance.setSetting(1, 1, 2));
    // An element outside the matrix is none: row 4 of column 0 would be element (0, 1) in the matrix's storage.
    EXPECT_FALSE(balance.setSetting(4, 0, 0.7f));
    EXPECT_FALSE(balance.setSetting(0, -1, 0.7f));
    // The rejected write to row 4 would have landed here, so the element must still be 0.
    EXPECT_EQ(balance.settings()(0, 1), 0);
    EXPECT_EQ(balance.settings()(3, 3), 0);
    KXCoreFilterChannelMixer mixer;
    // The mixer starts with 1 in this diagonal element, unlike the colour balance, which starts at
    // 0.
    EXPECT_FALSE(mixer.setMixture(0, 0, 1));
    EXPECT_TRUE(mixer.setMixture(0, 3, 0.5f));
    // Indices outside the 4 x 4 matrix would write beside its storage or into another element.
    const QMatrix4x4 before = mixer.mixture();
    // QMatrix4x4 stores its columns one after another, so unchecked indices would resolve to
    // column * 4 + row. (4, 0) gives 4, which is element (0, 1), and (-1, 2) gives 7, which is
    // element (3, 1); both would silently change a valid element. (0, -1), (-1, -1) and (0, 4)
    // give -4, -5 and 16, outside the sixteen floats. Comparing the whole matrix catches the first
    // kind.
    for (const auto& [row, column] : {std::pair(4, 0), {0, -1}, {-1, 2}, {0, 4}, {-1, -1}}) {
        EXPECT_FALSE(mixer.setMixture(row, column, 0.7f)) << row << ", " << column;
        EXPECT_EQ(mixer.mixture(), before) << row << ", " << column;
    }
}

TEST(SplitToneModes, PickTheirKernelAndName)
{
    KXCoreFilterSplitTone filter;
    // The name ends with the four characters of the blend mode in reverse order, so "colr" shows
    // as "rloc" and "scrn" further down as "nrcs".
    EXPECT_EQ(filter.name(), "SplitTone-rloc");
    filter.setBlendStyle(4);
    EXPECT_EQ(filter.blendMode(), KXEffectsFourCC("mul "));
    filter.setBlendMode(KXEffectsFourCC("scrn"));
    filter.setBlendStyle(1);
    EXPECT_EQ(filter.name(), "SplitTone-nrcs");
    EXPECT_TRUE(filter.fragmentListingSpirV());
    // A mode that has no kernel must give a null listing; it must not fall back to the kernel of
    // the mode set before.
    filter.setBlendMode(KXEffectsFourCC("diff"));
    EXPECT_EQ(filter.fragmentListingSpirV(), nullptr);
    // A style from an archive beyond the seven, which would read past the table, has no mode and no kernel.
    filter.setBlendMode(0);
    // With the mode reset to 0, only the style could supply one. 7 and -1 lie just past either end
    // of the valid range 0 to 6.
    for (const int style : {7, -1}) {
        filter.setBlendStyle(style);
        EXPECT_EQ(filter.blendMode(), 0u) << style;
        EXPECT_EQ(filter.fragmentListingSpirV(), nullptr) << style;
    }
}

// Nothing to draw from is an answer, not a fault; a copy from another kind of filter is one, and keeps what the
// base took over.
TEST(SplitToneModes, AnswerAMissingPhotoQuietlyAndLogACopyFromAnotherKind)
{
    KXCoreFilterSplitTone filter;
    // Used twice: as the target of the render that has no photo, and further down as the pixels of
    // the photo that the copy carries over.
    const KXImagePtr destination = KXImageMake({0, 0, 4, 4}, 32, 4);
    {
        // Each capture lives in its own block, so that messages from one step are not counted in
        // the other.
        const LogCapture log;
        EXPECT_EQ(filter.applyToCPUImage(destination, {0, 0, 4, 4}, nullptr), kKXErrGeneric);
        EXPECT_EQ(log.text(), "");
    }
    KXCoreFilterGamma other;
    const auto photo = KXCoreImage::imageFromKXImage(destination.get());
    other.setInputImage(photo.get());
    {
        const LogCapture log;
        filter.copy(&other);
        EXPECT_THAT(log.text(), testing::HasSubstr("1005"));
    }
    // The source was of another kind, yet its input must have arrived, which shows that the base
    // part is copied in spite of the logged error.
    EXPECT_EQ(filter.inputImage(), photo.get());
}

// A copy from another kind of filter is logged and keeps what the base took over.
TEST(ToneFilters, ACopyFromAnotherKindIsLoggedAndKeepsTheBaseCopy)
{
    // Factories and not instances, because each kind is needed twice: once as the target and once
    // as a source of the same kind.
    const std::pair<const char*, std::function<std::unique_ptr<KXCoreFilter>()>> cases[] = {
        {"spot color", [] { return std::make_unique<KXCoreFilterSpotColor>(); }},
        {"invert", [] { return std::make_unique<KXCoreFilterInvert>(); }},
        {"replace color", [] { return std::make_unique<KXCoreFilterReplaceColor>(); }},
    };
    const KXImagePtr pixels = KXImageMake({0, 0, 4, 4}, 32, 4);
    const auto photo = KXCoreImage::imageFromKXImage(pixels.get());
    KXCoreFilterGamma other;
    other.setInputImage(photo.get());
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        const auto filter = make();
        {
            const LogCapture log;
            filter->copy(&other);
            EXPECT_THAT(log.text(), testing::HasSubstr("1005"));
        }
        EXPECT_EQ(filter->inputImage(), photo.get());
        // The counterpart to the check above: a source of the same kind must log nothing. The
        // temporary source lives until the end of the copy statement.
        const LogCapture log;
        filter->copy(make().get());
        EXPECT_EQ(log.text(), "");
    }
}

TEST(ColorResponse, AutomaticWeightsLiftWhatLumaLeavesFlat)
{
    // Red and a green of the same luma look alike in grey; good weights tell them apart.
    const KXImagePtr pixels = KXImageMake({0, 0, 2, 1}, 32, 3);
    // Red contributes 0.8 * 0.299 = 0.2392 to the luma. The green value is 0.8 * 0.299 / 0.587,
    // about 0.4075, and 0.4075 * 0.587 gives 0.2392 again.
    KXImageSetPixel(pixels, 0, 0, {0.8f, 0, 0, 1});
    KXImageSetPixel(pixels, 1, 0, {0, 0.8f * 0.299f / 0.587f, 0, 1});
    CFMutableDictionaryPtr values;
    ASSERT_OK(KXCoreFilterBlackAndWhiteColorResponse::createAutoColorResponseValues(pixels, values));
    const float red = values->get<float>(kKXBlackAndWhiteColorResponseRed);
    const float green = values->get<float>(kKXBlackAndWhiteColorResponseGreen);
    // Since the lumas are equal, only the weights can separate the two greys, by weight times
    // channel value. Zero weights would give 0 and fail, while 0.1 for red and 0 for green would
    // give 0.08 and pass.
    EXPECT_GT(std::abs(red * 0.8f - green * 0.8f * 0.299f / 0.587f), 0.05f);
    for (const CFStringRef key : KXCoreFilterBlackAndWhiteColorResponse::kWeightKeys) {
        EXPECT_LE(std::abs(values->get<float>(key)), 1);
    }

    // The dictionary still holds the weights of the successful call, so this also shows that a
    // failed call replaces them with zeros.
    ASSERT_EQ(KXCoreFilterBlackAndWhiteColorResponse::createAutoColorResponseValues(nullptr, values), kKXErrBadParam);
    // The fallback of 1 makes a missing key fail, so the zeros must really be stored in the
    // dictionary.
    for (const CFStringRef key : KXCoreFilterBlackAndWhiteColorResponse::kWeightKeys)
        EXPECT_EQ(values->get<float>(key, 1), 0);
}

TEST(ProtectColors, HoldsBackDarksLightsAndSkin)
{
    // Blends one pixel over another and returns how much of the above image came through: 0 means
    // fully protected, 1 not protected at all. A failed render returns -1, which matches neither
    // expected value.
    const auto weightAt = [](const Color& below, float darks, float lights, float skin) {
        KXCoreFilterProtectColors filter;
        filter.setBelowImage(pixelsImage({below}).get());
        filter.setAboveImage(pixelsImage({gray(0.5f, 0)}).get());
        filter.setProtectDarks(darks);
        filter.setProtectLites(lights);
        filter.setProtectSkin(skin);
        // The weight shows in alpha, which goes from the below pixel's 1 to the above pixel's 0.
        const KXImagePtr result = renderImage(filter.outputImage(), kOnCPU);
        return result ? 1 - KXImageGetPixel(result, 0, 0).w : -1;
    };
    // 0.17 and 0.33 lie 0.08 to either side of the 0.25 limit, and must already be fully protected
    // and fully open. For the lights the same amount counts down from 1, so 0.83 lies 0.08 above
    // 0.75.
    EXPECT_NEAR(weightAt(gray(0.17f), 0.25f, 0, 0), 0, 1e-3);
    EXPECT_NEAR(weightAt(gray(0.33f), 0.25f, 0, 0), 1, 1e-3);
    EXPECT_NEAR(weightAt(gray(0.83f), 0, 0.25f, 0), 0, 1e-3);
    EXPECT_NEAR(weightAt(fromYCbCr(kFleshY, -0.14509805f, 0.19411765f), 0, 0, 1), 0, 1e-3);
    // Both chroma signs are opposite to those of the flesh colour, so full skin protection must
    // let the above image through completely.
    EXPECT_NEAR(weightAt(fromYCbCr(0.1f, 0.3f, -0.3f), 0, 0, 1), 1, 1e-3);
}

using ShadowsAndHilights = RenderTest;

// On a flat picture the blurred map equals the pixels, which allows the result to be calculated in
// closed form and makes any sample point away from the border as good as another.
TEST_F(ShadowsAndHilights, LiftsAFlatDarkGreyAndKeepsItsMap)
{
    const KXImagePtr pixels = KXImageMake({0, 0, 40, 30}, 32, 4);
    KXImageFillColor(pixels, {0.2f, 0.2f, 0.2f, 1}, 0, 3);
    KXCoreFilterShadowsAndHilights filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    filter.setShadowStrength(1);
    filter.setHilightStrength(1);
    // The map is the grey itself: s = 0.8³, h = -0.2³, and x^2.5 and 1 - (1 - x)^2.5 pull the pixel apart.
    const float s = 0.512f;
    const float h = -0.008f;
    // The three terms are about 0.2189, -0.0001 and 0.0992, so the grey of 0.2 should rise to
    // about 0.318.
    const float expected = (1 - std::pow(0.8f, 2.5f)) * s + std::pow(0.2f, 2.5f) * h + 0.2f * (1 - s - h);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        EXPECT_NEAR(KXImageGetPixel(result, 20, 15).x, expected, 2e-3);
    }
    // Asking for the output again with unchanged settings must reuse the map, so the same image
    // has to sit at input 1 afterwards.
    const KXCoreImage* map = filter.inputImageAtIndex(1);
    filter.outputImage();
    EXPECT_EQ(filter.inputImageAtIndex(1), map);
}

using Compression = RenderTest;

TEST_F(Compression, LiftsDarkRegionsAndHoldsBrightOnesDown)
{
    const KXImagePtr pixels = KXImageMake({0, 0, 80, 40}, 32, 4);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 80; ++x) {
            // Two flat halves that meet at x = 40. The samples below are taken at x = 10 and x =
            // 70, about 30 pixels from that edge, so they show the regions and not the transition.
            const float v = x < 40 ? 0.15f : 0.85f;
            KXImageSetPixel(pixels, x, y, {v, v, v, 1});
        }
    }
    KXCoreFilterCompression filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    EXPECT_EQ(filter.outputImage().get() == filter.inputImage(), false);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        EXPECT_GT(KXImageGetPixel(result, 10, 20).x, 0.16f) << "a dark region is lifted";
        EXPECT_LT(KXImageGetPixel(result, 70, 20).x, 0.84f) << "a bright one is held down";
    }
    // With no amount the filter must hand back its input, while the default amount above must not.
    filter.setAmount(0);
    EXPECT_EQ(filter.outputImage().get(), filter.inputImage());
}

using AdjustmentLayer = RenderTest;

TEST_F(AdjustmentLayer, BrightensWhenNewAndKeepsItsInput)
{
    const KXSharedPtrCpp<KXCoreImage> input = pixelsImage({gray(0.25f)});
    KXCoreFilterAdjustmentLayer filter;
    filter.setInputImage(input.get());
    // No brightness has been set, so this also pins the default of a new adjustment layer at 0.7.
    const float expected = KXColorMath::Brightness4(0.25f, 0.7f);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        EXPECT_NEAR(KXImageGetPixel(result, 0, 0).x, expected, 2e-3);
    }
    // If outputImage() replaced the input with its own result, the GPU round would brighten the
    // picture a second time.
    EXPECT_EQ(filter.inputImage(), input.get()) << "a second call adjusts the same picture";

    // A glow type from an archive outside the table still renders.
    filter.setGlowAmount(0.5f);
    filter.setGlowType(40);
    EXPECT_TRUE(renderImage(filter.outputImage(), kOnCPU));
    // With brightness and glow amount both at 0 the layer is neutral, even though the glow type is
    // still the one outside the table.
    filter.setBrightness(0);
    filter.setGlowAmount(0);
    EXPECT_EQ(filter.outputImage().get(), input.get());
}

// A CPU render with nothing to draw from answers each filter's own code: most filters answer 1001 and keep quiet, as
// that is no fault; the colour balance and the channel mixer write nothing and succeed; the colour correction, which is
// only ever drawn with its picture, logs -1 for each missing piece, and the inversion and the desaturation log -1.
TEST(ToneFilters, ACPURenderWithoutItsPictureAnswersItsOwnCode)
{
    // What one kind of filter must answer: kKXErrGeneric is the 1001 of the comment above and
    // kKXErrUnexpected the -1. `logged` only says whether there is output, not what it contains.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<KXCoreFilter>()> make;
        int status;
        bool logged;
    };
    const Case cases[] = {
        {"tint", [] { return std::make_unique<KXCoreFilterTint>(); }, kKXErrGeneric, false},
        {"exposure", [] { return std::make_unique<KXCoreFilterExposure>(); }, kKXErrGeneric, false},
        {"protect colors", [] { return std::make_unique<KXCoreFilterProtectColors>(); }, kKXErrGeneric, false},
        {"adjust shadows", [] { return std::make_unique<KXCoreFilterAdjustShadows>(); }, kKXErrGeneric, false},
        {"colour balance", [] { return std::make_unique<KXCoreFilterColorBalance>(); }, kKXNoError, false},
        {"channel mixer", [] { return std::make_unique<KXCoreFilterChannelMixer>(); }, kKXNoError, false},
        {"contrast", [] { return std::make_unique<KXCoreFilterContrast>(); }, kKXErrGeneric, false},
        {"saturation", [] { return std::make_unique<KXCoreFilterSaturation>(); }, kKXErrGeneric, false},
        {"vibrance", [] { return std::make_unique<KXCoreFilterVibrance>(); }, kKXErrGeneric, false},
        {"levels", [] { return std::make_unique<KXCoreFilterLevels>(); }, kKXErrGeneric, false},
        {"window", [] { return std::make_unique<KXCoreFilterWindow>(); }, kKXErrGeneric, false},
        {"gamma", [] { return std::make_unique<KXCoreFilterGamma>(); }, kKXErrGeneric, false},
        {"split tone", [] { return std::make_unique<KXCoreFilterSplitTone>(); }, kKXErrGeneric, false},
        {"compression", [] { return std::make_unique<KXCoreFilterCompression>(); }, kKXErrGeneric, false},
        {"shadows and highlights", [] { return std::make_unique<KXCoreFilterShadowsAndHilights>(); }, kKXErrGeneric,
         false},
        {"adjustment layer", [] { return std::make_unique<KXCoreFilterAdjustmentLayer>(); }, kKXErrGeneric, false},
        {"whites and blacks", [] { return std::make_unique<KXCoreFilterBlackAndWhitePoints>(); }, kKXErrGeneric, false},
        {"black and white mixer", [] { return std::make_unique<KXCoreFilterBlackAndWhiteChannelMixer>(); },
         kKXErrGeneric, false},
        {"black and white response", [] { return std::make_unique<KXCoreFilterBlackAndWhiteColorResponse>(); },
         kKXErrGeneric, false},
        {"black and white", [] { return std::make_unique<KXCoreFilterBlackAndWhite>(); }, kKXErrGeneric, false},
        {"colour enhancer", [] { return std::make_unique<KXCoreFilterColorEnhancer>(); }, kKXErrGeneric, false},
        {"tone enhancer", [] { return std::make_unique<KXCoreFilterToneEnhancer>(); }, kKXErrGeneric, false},
        {"invert", [] { return std::make_unique<KXCoreFilterInvert>(); }, kKXErrUnexpected, true},
        {"desaturate", [] { return std::make_unique<KXCoreFilterDesaturate>(); }, kKXErrUnexpected, true},
        {"colour correction", [] { return std::make_unique<KXCoreFilterColorCorrection>(); }, kKXErrUnexpected, true},
    };
    // The destination is a proper image, so the absent picture is the only thing the filters can
    // object to.
    const KXImagePtr destination = KXImageMake({0, 0, 4, 4}, 32, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto filter = c.make();
        // Starts after the filter has been made, so only messages from the render count, and ends
        // with the iteration, so no case sees another's log.
        const LogCapture log;
        EXPECT_EQ(filter->applyToCPUImage(destination.get(), {0, 0, 4, 4}, nullptr), c.status);
        EXPECT_EQ(log.text().empty(), !c.logged) << log.text();
    }
}

// The desaturation's description is the one that puts no separator before its input.
TEST(Desaturate, DescribesItsBlendModeRightBeforeItsInput)
{
    KXCoreFilterDesaturate filter;
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 8, 8});
    filter.setInputImage(input.get());
    // MatchesRegex has to match the whole text, so an added comma before inputImage would fail.
    // Addresses, amount and blend mode vary or are defaults and are matched by pattern, while the
    // extent is that of the 8 x 8 test image.
    EXPECT_THAT(filter.description(),
                testing::MatchesRegex("DESATURATE filter<0x[0-9a-f]+, amount:[0-9.]+, blend mode:-?[0-9]+ "
                                      "inputImage:<0x[0-9a-f]+, extent:\\(l:0.00 t:0.00 w:8.00 h:8.00\\)>>"));
}
