/*
 * Checks colour conversion against Little CMS and against known values. The helpers turn profiles
 * into lcms handles and back into ICC bytes, so both sides of a comparison work from the same
 * profile data. Pixel tests fill an image, convert it and compare the samples; the others look at
 * how a profile is recognised, found on disk or given a colour cube. The grey profile has to be
 * written to the data folder before it can be looked up by name.
 */
#include "Platform/Core/KXIccProfile.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/TestSupport.h"

#include <QStandardPaths>

#include <random>

namespace {

constexpr KXColorProfileStandardProfile kSpaces[]
    = {kKXColorProfileSRGB,       kKXColorProfileAdobeRGB,   kKXColorProfileProPhoto,
       kKXColorProfileProPhoto22, kKXColorProfileLinearSRGB, kKXColorProfileLinearProPhoto};

// Opens the profile's own ICC bytes in lcms, so a difference in results comes from the conversion
// and not from the profile.
KXLcmsProfile open(const __KXColorProfile* profile)
{
    const std::span<const uint8_t> data = KXColorProfileGetICCData(profile);
    return KXLcmsProfile(cmsOpenProfileFromMem(data.data(), cmsUInt32Number(data.size())));
}

std::vector<uint8_t> bytesOf(const KXLcmsProfile& profile)
{
    cmsUInt32Number size = 0;
    // With no buffer lcms just reports the size needed; the second call fills the vector made to
    // that size.
    cmsSaveProfileToMem(profile.get(), nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile.get(), bytes.data(), &size);
    return bytes;
}

std::vector<uint8_t> linearGrayProfile()
{
    // Gamma 1 is a straight line, so stored grey values are proportional to light. The curve is
    // owned here and outlives the call that builds the profile from it.
    const std::unique_ptr<cmsToneCurve, KXLcmsDeleter<cmsFreeToneCurve>> curve(cmsBuildGamma(nullptr, 1));
    return bytesOf(KXLcmsProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve.get())));
}

} // namespace

TEST(ColorProfile, ConversionsAgreeWithLcms)
{
    constexpr int kCount = 3000;
    // The bounds start at column 4, row 9, so code that takes the origin for 0, 0 reads the wrong
    // pixels.
    const KXImagePtr image = KXImageMake({4, 9, kCount, 1}, 16, 4);
    // A fixed seed gives the same samples on every run. Those shifted by 7 bits end at 511 of
    // 65535, below one hundredth of full scale.
    std::mt19937 random(1);
    // Half of the samples are deep shadows, where the curves are steepest.
    std::generate_n(image->data<uint16_t>(), 4 * kCount, [&] { return uint16_t(random()) >> (random() % 2 * 7); });

    for (const KXColorProfileStandardProfile fromCode : kSpaces) {
        for (const KXColorProfileStandardProfile toCode : kSpaces) {
            const KXColorProfilePtr from = KXColorProfileCreateStandard(fromCode);
            const KXColorProfilePtr to = KXColorProfileCreateStandard(toCode);
            const KXImagePtr result = KXImageMake(image->bounds(), 32, 4);
            ASSERT_OK(KXColorProfileConvertProfile(from, to, image, result, image->bounds()));

            std::vector<float> reference(4 * kCount);
            KXImageReadFloatRow(image, 9, 4, kCount, reference.data());
            const KXLcmsTransform transform(cmsCreateTransform(open(from).get(), TYPE_RGBA_FLT, open(to).get(),
                                                               TYPE_RGBA_FLT, INTENT_PERCEPTUAL, 0));
            // Works in place: lcms leaves the extra fourth channel alone unless told to copy it,
            // so alpha stays as it was read and can be compared too.
            cmsDoTransform(transform.get(), reference.data(), reference.data(), kCount);
            float worst = 0;
            // Lcms floats may leave 0 to 1 where a colour lies outside the target space, so the
            // reference is clamped before comparing. The limit is half an 8-bit step, about 0.002.
            for (size_t i = 0; i < reference.size(); ++i)
                worst = std::max(worst, std::abs(result->data<float>()[i] - std::clamp(reference[i], 0.0f, 1.0f)));
            EXPECT_LT(worst * 255, 0.5) << std::hex << fromCode << " to " << toCode;
        }
    }
}

TEST(ColorProfile, StandardSpacesHaveTheirPublishedColours)
{
    const KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    const std::pair<KXColorProfileStandardProfile, _KXVec3> reds[] = {{kKXColorProfileAdobeRGB, {219, 0, 0}},
                                                                      {kKXColorProfileProPhoto, {179, 70, 26}},
                                                                      {kKXColorProfileDisplay, {255, 0, 0}}};
    for (const auto& [code, expected] : reds) {
        const KXColorProfilePtr profile = KXColorProfileCreateStandard(code);
        // Conversion overwrites these 0 to 255 values, so every profile starts from a fresh sRGB
        // red.
        _KXVec3 red {255, 0, 0};
        ASSERT_OK(KXColorProfileConvertColor(sRGB, profile, red.x, red.y, red.z));
        EXPECT_NEAR(red.x, expected.x, 1);
        EXPECT_NEAR(red.y, expected.y, 2) << "a gamma curve magnifies the rounding of stored primaries near zero";
        EXPECT_NEAR(red.z, expected.z, 1);
    }
}

TEST(ColorProfile, EmbeddedProfilesAreKnownByTheirColoursAndDamagedOnesRefused)
{
    for (const KXColorProfileStandardProfile code : kSpaces) {
        const KXColorProfilePtr profile = KXColorProfileCreateStandard(code);
        EXPECT_EQ(KXColorProfileGetStandard(profile), code);
    }
    // These bytes come from lcms and not from KXColorProfileCreateStandard, so recognition cannot
    // rest on identical data.
    const std::vector<uint8_t> bytes = bytesOf(KXLcmsProfile(cmsCreate_sRGBProfile()));
    const KXColorProfilePtr foreign = KXColorProfileCreateWithICCData(bytes);
    EXPECT_EQ(KXColorProfileGetStandard(foreign), kKXColorProfileSRGB);
    // An ICC header takes 128 bytes and the tag count 4 more: 100 cuts the header, 140 the first
    // tag entry, and half the size the data behind them.
    for (const size_t length : {size_t(0), size_t(100), size_t(140), bytes.size() / 2})
        EXPECT_FALSE(KXColorProfileCreateWithICCData({bytes.data(), length})) << length;
}

TEST(ColorProfile, InstalledGreyProfileConvertsBothWays)
{
    const std::vector<uint8_t> bytes = linearGrayProfile();
    writeFile(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/icc/grey.icc",
              QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    // This is the description lcms writes into a grey profile, not the file's name.
    const KXColorProfilePtr grey = KXColorProfileCreateFromDisk(CFSTR("gray built-in"));
    const KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    ASSERT_EQ(KXColorProfileGetStandard(grey), kKXColorProfileCustom);

    const KXImagePtr image = KXImageMake({0, 0, 3, 1}, 32, 2);
    const KXImagePtr color = KXImageMake(image->bounds(), 8, 4);
    ASSERT_OK(KXImageFillColor(image, {0.18f, 0.2f}, 0, 1));
    ASSERT_OK(KXColorProfileConvertProfile(grey, sRGB, image, color, image->bounds()));
    // Linear 0.18 is about 0.461 on the sRGB curve, and 0.461 * 255 rounds to 118. Alpha skips the
    // curve: 0.2 * 255 = 51.
    EXPECT_THAT(std::vector(color->pixel(2, 0), color->pixel(2, 0) + 4), testing::ElementsAre(118, 118, 118, 51));
    // Source and destination are the same image here. 118 goes back to about 0.181 of full light,
    // which is 46.
    ASSERT_OK(KXColorProfileConvertProfile(sRGB, grey, color, color, image->bounds()));
    EXPECT_THAT(std::vector(color->pixel(2, 0), color->pixel(2, 0) + 4), testing::ElementsAre(46, 46, 46, 51));
}

TEST(ColorProfile, CubeRunsAlongRedFirstAndBelongsToOneProfile)
{
    const KXColorProfilePtr working = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    const KXColorProfilePtr other = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    const KXColorProfilePtr display = KXColorProfileCreateDeviceNamed(kKXColorProfileDisplayNameSRGB);
    ASSERT_OK(KXColorProfileCreateRGBColorCube4(working, display, kKXRenderingIntentRelativeColorimetric));
    // Both profiles were made from the same code, yet the cube stays with the object it was built
    // for.
    EXPECT_EQ(KXColorProfileGetColorCube(other), nullptr);

    const int size = KXColorProfileGetGridSize(working);
    // Turns grid steps into colour values: step 0 is 0 and step size - 1 is 1. The grid needs at
    // least 31 steps for red's 30 to exist.
    _KXVec3F expected = _KXVec3F {30, 27, 22} * (1.0f / float(size - 1));
    ASSERT_OK(KXColorProfileConvertColorKXVec3F(working, display, expected));
    const auto* cube = reinterpret_cast<const _KXVec3F*>(KXColorProfileGetColorCube(working)->bytes());
    // Red moves fastest, then green, then blue. With a size of 32 this would be element (22 * 32 +
    // 27) * 32 + 30 = 23422.
    EXPECT_EQ(cube[(22 * size + 27) * size + 30], expected);
}
