#include "Platform/Core/KXIccProfile.h"

#include <array>

const __CFString* const kKXColorProfileDisplayNameSRGB = CFSTR("sRGB");
const __CFString* const kKXColorProfileNameSRGB = CFSTR("sRGB IEC61966-2.1");
const __CFString* const kKXColorProfileNameAdobeRGB = CFSTR("Adobe RGB (1998)");
const __CFString* const kKXColorProfileNameProPhoto = CFSTR("ProPhoto RGB");
const __CFString* const kKXColorProfileNameProPhoto22 = CFSTR("ProPhoto RGB 2.2");

namespace {

using ToneCurve = std::unique_ptr<cmsToneCurve, KXLcmsDeleter<cmsFreeToneCurve>>;
using LocalizedText = std::unique_ptr<cmsMLU, KXLcmsDeleter<cmsMLUfree>>;

constexpr cmsCIExyY kD65 {0.3127, 0.3290, 1};
constexpr cmsCIExyY kD50 {0.3457, 0.3585, 1};
constexpr cmsCIExyYTRIPLE kSRGBPrimaries {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
constexpr cmsCIExyYTRIPLE kAdobeRGBPrimaries {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
constexpr cmsCIExyYTRIPLE kProPhotoPrimaries {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}};
/// In place of a gamma: the curve of sRGB, with its straight start.
constexpr double kSRGBCurve = 0;

struct StandardSpace {
    KXColorProfileStandardProfile code;
    CFStringRef name;
    cmsCIExyY white;
    cmsCIExyYTRIPLE primaries;
    double gamma;
};

const StandardSpace kStandardSpaces[] = {
    {kKXColorProfileSRGB, kKXColorProfileNameSRGB, kD65, kSRGBPrimaries, kSRGBCurve},
    {kKXColorProfileProPhoto22, kKXColorProfileNameProPhoto22, kD50, kProPhotoPrimaries, 2.2},
    {kKXColorProfileAdobeRGB, kKXColorProfileNameAdobeRGB, kD65, kAdobeRGBPrimaries, 563.0 / 256},
    {kKXColorProfileProPhoto, kKXColorProfileNameProPhoto, kD50, kProPhotoPrimaries, 1.8},
    {kKXColorProfileLinearSRGB, CFSTR("Linear sRGB"), kD65, kSRGBPrimaries, 1},
    {kKXColorProfileLinearProPhoto, CFSTR("Linear ProPhoto RGB"), kD50, kProPhotoPrimaries, 1},
};
constexpr size_t kStandardSpaceCount = std::size(kStandardSpaces);

ToneCurve makeCurve(double gamma)
{
    constexpr int kPiecewiseType = 4;
    constexpr double kSRGBParameters[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return ToneCurve(gamma == kSRGBCurve ? cmsBuildParametricToneCurve(nullptr, kPiecewiseType, kSRGBParameters)
                                         : cmsBuildGamma(nullptr, gamma));
}

std::vector<uint8_t> buildProfile(const StandardSpace& space)
{
    const ToneCurve curve = makeCurve(space.gamma);
    cmsToneCurve* const curves[] = {curve.get(), curve.get(), curve.get()};
    const KXLcmsProfile profile(cmsCreateRGBProfile(&space.white, &space.primaries, curves));
    const LocalizedText description(cmsMLUalloc(nullptr, 1));
    cmsMLUsetASCII(description.get(), "en", "US", space.name->toStdString().c_str());
    cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, description.get());

    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile.get(), nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile.get(), bytes.data(), &size);

    // With a fixed date in the header, the same picture always makes the same file.
    constexpr size_t kDateOffset = 24;
    constexpr uint8_t kNewYear2020[] = {0x07, 0xe4, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    if (bytes.size() >= kDateOffset + sizeof kNewYear2020)
        std::ranges::copy(kNewYear2020, bytes.begin() + kDateOffset);
    return bytes;
}

QString descriptionOf(cmsHPROFILE profile)
{
    std::array<wchar_t, 256> text {};
    cmsGetProfileInfo(profile, cmsInfoDescription, "en", "US", text.data(), sizeof text - sizeof(wchar_t));
    return QString::fromWCharArray(text.data()).trimmed();
}

KXColorSpaceType colorSpaceOf(cmsHPROFILE profile)
{
    switch (cmsGetColorSpace(profile)) {
    case cmsSigGrayData: return kKXColorSpaceTypeGray;
    case cmsSigRgbData: return kKXColorSpaceTypeRGB;
    case cmsSigCmykData: return kKXColorSpaceTypeCMYK;
    case cmsSigLabData: return kKXColorSpaceTypeLab;
    default: return kKXColorSpaceTypeUnknown;
    }
}

/// False for a profile whose header is sound but whose tags are missing or damaged.
bool describesColors(cmsHPROFILE profile)
{
    const KXLcmsProfile xyz(cmsCreateXYZProfile());
    const cmsUInt32Number format = cmsFormatterForColorspaceOfProfile(profile, sizeof(uint16_t), false);
    return bool(KXLcmsTransform(
        cmsCreateTransform(profile, format, xyz.get(), TYPE_XYZ_16, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE)));
}

std::optional<KXMatrixSpace> readMatrixSpace(cmsHPROFILE profile)
{
    constexpr cmsTagSignature kColorantTags[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    constexpr cmsTagSignature kCurveTags[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    if (cmsGetColorSpace(profile) != cmsSigRgbData || cmsIsCLUT(profile, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT))
        return std::nullopt;

    KXMatrixSpace space;
    for (int channel = 0; channel < 3; ++channel) {
        const auto* colorant = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, kColorantTags[channel]));
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, kCurveTags[channel]));
        const ToneCurve inverse(curve ? cmsReverseToneCurve(curve) : nullptr);
        if (!colorant || !inverse)
            return std::nullopt;
        space.toXYZ.at(0, channel) = float(colorant->X);
        space.toXYZ.at(1, channel) = float(colorant->Y);
        space.toXYZ.at(2, channel) = float(colorant->Z);
        space.decode[channel].sample([&](float value) { return cmsEvalToneCurveFloat(curve, value); });
        space.encodeRoot[channel].sample([&](float root) { return cmsEvalToneCurveFloat(inverse.get(), root * root); });
    }
    return space;
}

/// Makers round the primaries and sample the curves of one standard in slightly different ways.
bool areAlike(const KXMatrixSpace& a, const KXMatrixSpace& b)
{
    constexpr float kTolerance = 0.001f;
    constexpr int kProbes = 32;
    const auto isClose = [](float x, float y) { return KXFloatsEqual(x, y, kTolerance); };
    if (!std::ranges::equal(a.toXYZ.m, b.toXYZ.m, isClose))
        return false;
    for (int channel = 0; channel < 3; ++channel) {
        for (int probe = 0; probe <= kProbes; ++probe) {
            if (!isClose(a.decode[channel](float(probe) / kProbes), b.decode[channel](float(probe) / kProbes)))
                return false;
        }
    }
    return true;
}

} // namespace

KXIccProfile::Ptr KXIccProfile::parse(std::span<const uint8_t> bytes)
{
    if (bytes.size() < sizeof(cmsICCHeader) || bytes.size() > std::numeric_limits<cmsUInt32Number>::max())
        return nullptr;
    const auto profile = std::make_shared<KXIccProfile>();
    profile->mBytes.assign(bytes.begin(), bytes.end());
    const KXLcmsProfile handle = profile->open();
    if (!handle || !describesColors(handle.get()))
        return nullptr;
    profile->mName = CFString::make(descriptionOf(handle.get()));
    profile->mColorSpace = colorSpaceOf(handle.get());
    return profile;
}

KXIccProfile::Ptr KXIccProfile::standard(KXColorProfileStandardProfile code)
{
    struct Slot {
        std::once_flag built;
        Ptr profile;
    };
    // Never destroyed: other threads may still be converting while the process exits.
    static auto& sSlots = *new std::array<Slot, kStandardSpaceCount>;

    const auto* space = std::ranges::find(kStandardSpaces, code == kKXColorProfileDisplay ? kKXColorProfileSRGB : code,
                                          &StandardSpace::code);
    if (space == std::end(kStandardSpaces))
        return nullptr;
    Slot& slot = sSlots[space - kStandardSpaces];
    std::call_once(slot.built, [&] { slot.profile = parse(buildProfile(*space)); });
    return slot.profile;
}

KXIccProfile::Ptr KXIccProfile::standardNamed(CFStringRef name)
{
    for (const StandardSpace& space : kStandardSpaces) {
        if (CFEqual(space.name, name))
            return standard(space.code);
    }
    return CFEqual(name, kKXColorProfileDisplayNameSRGB) ? standard(kKXColorProfileSRGB) : nullptr;
}

KXLcmsProfile KXIccProfile::open() const
{
    return KXLcmsProfile(cmsOpenProfileFromMem(mBytes.data(), cmsUInt32Number(mBytes.size())));
}

const KXMatrixSpace* KXIccProfile::matrixSpace() const
{
    std::call_once(mMatrixSpaceRead, [this] { mMatrixSpace = readMatrixSpace(open().get()); });
    return mMatrixSpace ? &*mMatrixSpace : nullptr;
}

KXColorProfileStandardProfile KXIccProfile::standardCode() const
{
    if (const KXMatrixSpace* own = matrixSpace()) {
        for (const StandardSpace& space : kStandardSpaces) {
            if (areAlike(*own, *standard(space.code)->matrixSpace()))
                return space.code;
        }
    }
    return kKXColorProfileCustom;
}
