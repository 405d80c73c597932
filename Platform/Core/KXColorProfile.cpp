/*
 * Makes colour profiles from standard spaces, ICC bytes or installed files, and converts colours,
 * images and cubes between them. Parsed data is put into an object by `wrap`, and the getters go
 * through `iccOf`, which gives a null profile and one without data the same answer. A conversion
 * sets up one `Converter`, which chooses between tables and an lcms transform, and then hands it
 * runs of float pixels to change in place. The converter borrows from both profiles, so they must
 * stay alive and unchanged while it is in use.
 */
#include "Platform/Core/KXColorProfile.h"

#include "Platform/Core/KXColor.h"
#include "Platform/Core/KXIccProfile.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Foundation/CFData.h"

#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

struct __KXColorProfile final : public CBaseCore {
    // Null until data is set, which is why readers go through `iccOf` or check validity first.
    KXIccProfile::Ptr icc;
    // Computed from `icc`, so it must be dropped whenever that is replaced.
    CFDataPtr cube;
};

namespace {

/// Fine enough that interpolation stays unseen on the way from the wide working space to a display.
constexpr int kCubeGridSize = 65;

// Passes a failed parse or look-up on as null, so that the `Create` functions need no check of
// their own.
KXColorProfilePtr wrap(KXIccProfile::Ptr icc)
{
    if (!icc)
        return nullptr;
    KXColorProfilePtr profile = KXColorProfileCreate();
    profile->icc = std::move(icc);
    return profile;
}

const KXIccProfile* iccOf(const __KXColorProfile* profile)
{
    return profile ? profile->icc.get() : nullptr;
}

// The order of the arguments matters: `std::max` returns its first one when the comparison is
// false, so NaN becomes 0 and never reaches a table look-up.
float clampToUnit(float value)
{
    return std::min(1.0f, std::max(0.0f, value));
}

// Lists everything below the `icc` folders before the `color/icc` ones. The order counts, because
// a search by name takes the first match.
QStringList installedProfilePaths()
{
    QStringList paths;
    for (const char* name : {"icc", "color/icc"}) {
        const QStringList folders
            = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, name, QStandardPaths::LocateDirectory);
        for (const QString& folder : folders) {
            for (QDirIterator files(folder, {"*.icc", "*.icm"}, QDir::Files, QDirIterator::Subdirectories);
                 files.hasNext();)
                paths.append(files.next());
        }
    }
    return paths;
}

// A file that can't be opened is parsed as no bytes, so it ends up like any other unusable profile
// and the search moves on.
KXIccProfile::Ptr readProfile(const QString& path)
{
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return KXIccProfile::parse({reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())});
}

/// Converts colours from one profile to another, on any number of threads at once. Between two matrix spaces it uses
/// their tables, which is many times faster than the general transform and as exact.
class Converter {
public:
    // Must succeed before `convert` is called. The intent only matters for the lcms transform; the
    // table path ignores it.
    int initialize(const __KXColorProfile* from, const __KXColorProfile* to, KXRenderingIntent intent)
    {
        KX_REQUIRE(KXColorProfileIsValid(from) && KXColorProfileIsValid(to), kKXErrBadParam);
        mFrom = from->icc->matrixSpace();
        mTo = to->icc->matrixSpace();
        // Both sides need a matrix space. If only one has it, the pair goes through lcms.
        if (mFrom && mTo) {
            // Read from right to left: linear source colour to XYZ, then XYZ to linear destination
            // colour. Joining the two here leaves one multiplication per pixel.
            mMatrix = KXMatrix3x3FMultiply(KXMatrix3x3FInvert(mTo->toXYZ), mFrom->toXYZ);
            return kKXNoError;
        }
        mMakesGray = to->icc->colorSpace() == kKXColorSpaceTypeGray;
        const bool isRelative = intent == kKXRenderingIntentRelativeColorimetric;
        // Without its one-pixel cache, an lcms transform holds nothing that changes while it runs,
        // so threads can share it.
        mTransform.reset(cmsCreateTransform(from->icc->open().get(), formatOf(*from->icc), to->icc->open().get(),
                                            formatOf(*to->icc),
                                            isRelative ? INTENT_RELATIVE_COLORIMETRIC : INTENT_PERCEPTUAL,
                                            cmsFLAGS_NOCACHE | (isRelative ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0)));
        KX_REQUIRE(mTransform, kKXErrBadData);
        return kKXNoError;
    }

    /// Leaves alpha as it is.
    void convert(std::span<_KXVec4F> pixels) const
    {
        // The tables are indexed from 0 to 1, so stray values have to go before either path.
        clip(pixels);
        if (mTransform)
            convertByTransform(pixels);
        else
            convertByTables(pixels);
    }

    _KXVec3F convert(_KXVec3F color) const
    {
        _KXVec4F pixel = KXVec4FMake(color, 1);
        convert({&pixel, 1});
        return pixel.xyz();
    }

private:
    /// Four floats to a pixel either way, of which grey uses the first.
    static cmsUInt32Number formatOf(const KXIccProfile& profile)
    {
        // The extra channels keep the stride at four floats, so grey and RGB can share one buffer.
        // Extra channels are skipped by lcms, and as input and output are the same memory, alpha
        // stays put.
        return profile.colorSpace() == kKXColorSpaceTypeGray ? TYPE_GRAY_FLT | EXTRA_SH(3) : TYPE_RGBA_FLT;
    }

    static void clip(std::span<_KXVec4F> pixels)
    {
        for (_KXVec4F& pixel : pixels)
            pixel = {clampToUnit(pixel.x), clampToUnit(pixel.y), clampToUnit(pixel.z), pixel.w};
    }

    void convertByTransform(std::span<_KXVec4F> pixels) const
    {
        cmsDoTransform(mTransform.get(), pixels.data(), pixels.data(), cmsUInt32Number(pixels.size()));
        // Only the first float was written for grey; green and blue still hold the source's values
        // until it is copied over them.
        if (mMakesGray) {
            for (_KXVec4F& pixel : pixels)
                pixel = {pixel.x, pixel.x, pixel.x, pixel.w};
        }
        // Float transforms in lcms aren't bounded, so a colour outside the destination's gamut can
        // come back below 0 or above 1.
        clip(pixels);
    }

    /// In three passes, so that the middle one, which has no look-ups, runs on vectors.
    void convertByTables(std::span<_KXVec4F> pixels) const
    {
        lookUp(mFrom->decode, pixels);
        // A local copy can't be changed by the writes to `pixels`, so the compiler needn't reload
        // it for each pixel.
        const _KXMatrix3x3F matrix = mMatrix;
        // `encodeRoot` is indexed by the square root of the linear value, which gives dark tones
        // more of the table: linear 0.01 is looked up at 0.1, a tenth of the way along instead of
        // a hundredth.
        const auto root = [](float value) { return std::sqrt(clampToUnit(value)); };
        for (_KXVec4F& pixel : pixels) {
            const _KXVec3F linear = KXMatrix3x3FMapKXVec3F(matrix, pixel.xyz());
            pixel = {root(linear.x), root(linear.y), root(linear.z), pixel.w};
        }
        lookUp(mTo->encodeRoot, pixels);
    }

    static void lookUp(const KXCurveTable (&curves)[3], std::span<_KXVec4F> pixels)
    {
        for (_KXVec4F& pixel : pixels)
            pixel = {curves[0](pixel.x), curves[1](pixel.y), curves[2](pixel.z), pixel.w};
    }

    // Borrowed from the profiles given to `initialize`, not owned.
    const KXMatrixSpace* mFrom = nullptr;
    const KXMatrixSpace* mTo = nullptr;
    _KXMatrix3x3F mMatrix;
    // Null when the tables are used, which is how `convert` chooses its path.
    KXLcmsTransform mTransform;
    bool mMakesGray = false;
};

} // namespace

KXColorProfilePtr KXColorProfileCreate()
{
    return KXAdoptC(new __KXColorProfile);
}

KXColorProfilePtr KXColorProfileCreateStandard(KXColorProfileStandardProfile code)
{
    return wrap(KXIccProfile::standard(code));
}

KXColorProfilePtr KXColorProfileCreateWithICCData(std::span<const uint8_t> data)
{
    return wrap(KXIccProfile::parse(data));
}

KXColorProfilePtr KXColorProfileCreateFromDisk(const __CFString* name)
{
    if (CFStringGetLength(name) == 0)
        return nullptr;
    // Tried first because it saves going through the disk; a standard space therefore wins over an
    // installed file of the same name.
    if (KXIccProfile::Ptr standard = KXIccProfile::standardNamed(name))
        return wrap(std::move(standard));
    for (const QString& path : installedProfilePaths()) {
        // Each file is read and parsed until one matches by the name inside it, not by its file
        // name, so a miss costs a pass over every installed profile.
        if (KXIccProfile::Ptr installed = readProfile(path); installed && CFEqual(installed->name(), name))
            return wrap(std::move(installed));
    }
    return nullptr;
}

int KXColorProfileCreateWithName(const __CFString* name, __KXColorProfile** out)
{
    // The caller receives the reference in `out` and has to release it. Whatever `out` held before
    // is overwritten, not released.
    KX_REQUIRE(out, kKXErrBadParam);
    *out = KXColorProfileCreateFromDisk(name).detach();
    return kKXNoError;
}

KXColorProfilePtr KXColorProfileCreateDeviceNamed(const __CFString* displayName)
{
    if (CFStringGetLength(displayName) == 0)
        return nullptr;
    KXColorProfilePtr profile = KXColorProfileCreateFromDisk(displayName);
    return profile ? profile : KXColorProfileCreateStandard(kKXColorProfileDisplay);
}

__KXColorProfile* KXColorProfileRetain(__KXColorProfile* profile)
{
    // Detaching keeps the temporary holder from giving back the reference that was just added.
    return KXRetainC(profile).detach();
}

void KXColorProfileRelease(__KXColorProfile* profile)
{
    // Adopting takes over the caller's reference without adding one, so the reset gives up exactly
    // that one.
    KXAdoptC(profile).reset();
}

int KXColorProfileSetICCData(__KXColorProfile* profile, const __CFData* data)
{
    KX_REQUIRE(profile && data, kKXErrBadParam);
    // Parsed into a local first, so that bad data leaves both the old profile and its cube in
    // place.
    KXIccProfile::Ptr icc = KXIccProfile::parse({data->bytes(), size_t(data->length())});
    KX_REQUIRE(icc, kKXErrBadData);
    profile->icc = std::move(icc);
    profile->cube.reset();
    return kKXNoError;
}

std::span<const uint8_t> KXColorProfileGetICCData(const __KXColorProfile* profile)
{
    return iccOf(profile) ? profile->icc->bytes() : std::span<const uint8_t>();
}

const __CFString* KXColorProfileGetICCName(const __KXColorProfile* profile)
{
    return iccOf(profile) ? profile->icc->name() : nullptr;
}

KXColorSpaceType KXColorProfileGetColorSpaceType(const __KXColorProfile* profile)
{
    return iccOf(profile) ? profile->icc->colorSpace() : kKXColorSpaceTypeUnknown;
}

KXColorProfileStandardProfile KXColorProfileGetStandard(const __KXColorProfile* profile)
{
    return iccOf(profile) ? profile->icc->standardCode() : kKXColorProfileNone;
}

bool KXColorProfileIsValid(const __KXColorProfile* profile)
{
    // A null or empty profile reports the unknown type and so fails here too.
    const KXColorSpaceType colorSpace = KXColorProfileGetColorSpaceType(profile);
    return colorSpace == kKXColorSpaceTypeGray || colorSpace == kKXColorSpaceTypeRGB;
}

bool KXColorProfileEqual(const __KXColorProfile* a, const __KXColorProfile* b)
{
    // Identical bytes settle it, and two profiles without data also count as equal. Otherwise,
    // files that differ in name or layout still match if both have the same standard code. The
    // custom code is left out, since it only says that a profile is none of the standard spaces.
    if (std::ranges::equal(KXColorProfileGetICCData(a), KXColorProfileGetICCData(b)))
        return true;
    const KXColorProfileStandardProfile code = KXColorProfileGetStandard(a);
    return code != kKXColorProfileCustom && code == KXColorProfileGetStandard(b);
}

int KXColorProfileConvertProfile(const __KXColorProfile* from, const __KXColorProfile* to, const __KXImage* source,
                                 __KXImage* destination, _KXRect rect, KXRenderingIntent intent)
{
    return KXColorProfileConvertProfile2(from, to, source, destination, rect, kKXAllThreads, intent);
}

int KXColorProfileConvertProfile2(const __KXColorProfile* from, const __KXColorProfile* to, const __KXImage* source,
                                  __KXImage* destination, _KXRect rect, int threads, KXRenderingIntent intent,
                                  __KXProgress* progress)
{
    KX_REQUIRE(source && destination && KXColorProfileIsValid(from) && KXColorProfileIsValid(to), kKXErrBadParam);
    // Lives until the function returns, so it covers the plain copy as well as the conversion.
    const KXParallelSerialScope serial(threads == 1);
    rect = KXRectIntersect(rect, source->bounds());
    // Copying avoids needless rounding and look-ups. Validity was checked above, so two empty
    // profiles don't get this far.
    if (KXColorProfileEqual(from, to))
        return KXImageBlit2(source, rect, destination, rect, kKXBlitModeDefault, progress);

    Converter converter;
    KX_TRY(converter.initialize(from, to, intent));
    return KXImageMapRows(source, destination, rect, progress,
                          [&](std::span<_KXVec4F> pixels, int, int) { converter.convert(pixels); });
}

int KXColorProfileConvertColor(const __KXColorProfile* from, const __KXColorProfile* to, int32_t& red, int32_t& green,
                               int32_t& blue, KXRenderingIntent intent)
{
    // Goes through floats and rounds to the nearest step on the way back: 0.5 becomes 0.5 * 255 +
    // 0.5 = 128. The arguments are only written once the conversion has succeeded.
    _KXVec3F color = KXColor {red, green, blue}.rgbF();
    KX_TRY(KXColorProfileConvertColorKXVec3F(from, to, color, intent));
    const KXColor converted = KXColor::fromFloats(color);
    red = converted.red;
    green = converted.green;
    blue = converted.blue;
    return kKXNoError;
}

int KXColorProfileConvertColorKXVec3F(const __KXColorProfile* from, const __KXColorProfile* to, _KXVec3F& color,
                                      KXRenderingIntent intent)
{
    Converter converter;
    KX_TRY(converter.initialize(from, to, intent));
    color = converter.convert(color);
    return kKXNoError;
}

int KXColorProfileCreateRGBColorCube4(__KXColorProfile* profile, const __KXColorProfile* target,
                                      KXRenderingIntent intent)
{
    Converter converter;
    KX_TRY(converter.initialize(profile, target, intent));

    // The cube is drawn as an image whose rows run along red.
    constexpr _KXRect kBounds {0, 0, kCubeGridSize, kCubeGridSize * kCubeGridSize};
    // There are 65 * 65 = 4225 rows of 65 entries, one row for each pair of green and blue. The
    // image below draws straight into this memory, so the data must outlive it.
    const CFMutableDataPtr cube = CFData::makeZeroed(CFIndex(sizeof(_KXVec3F)) * kBounds.width * kBounds.height);
    KX_REQUIRE(cube, kKXErrMemory);
    KXImagePtr image;
    KX_TRY(KXImageCreateMemory(kBounds, 32, 3, kKXColorSpaceTypeRGB, 0, cube->mutableBytes(), image.out()));
    // There is no source image; the callback fills each row itself.
    KX_TRY(KXImageMapRows(nullptr, image, kBounds, nullptr, [&](std::span<_KXVec4F> pixels, int, int row) {
        // Divides by 64, not 65, so that the last index gives exactly 1 and the cube includes both
        // ends.
        const auto level = [](int index) { return float(index) / (kCubeGridSize - 1); };
        // Green changes with every row and blue after 65 of them: row 67 has green 67 % 65 = 2 and
        // blue 67 / 65 = 1.
        for (int red = 0; red < kCubeGridSize; ++red)
            pixels[red] = {level(red), level(row % kCubeGridSize), level(row / kCubeGridSize), 1};
        converter.convert(pixels);
    }));
    // Stored only when complete, so a failure keeps the cube that was there before.
    profile->cube = cube;
    return kKXNoError;
}

int KXColorProfileCreateRGBColorCube(__KXColorProfile* profile, KXRenderingIntent intent)
{
    const KXColorProfilePtr display = KXColorProfileCreateStandard(kKXColorProfileDisplay);
    return KXColorProfileCreateRGBColorCube4(profile, display, intent);
}

const __CFData* KXColorProfileGetColorCube(const __KXColorProfile* profile)
{
    return profile ? profile->cube.get() : nullptr;
}

int KXColorProfileGetGridSize(const __KXColorProfile* profile)
{
    // Follows the cube, not the profile: a valid profile without a cube gives 0.
    return KXColorProfileGetColorCube(profile) ? kCubeGridSize : 0;
}
