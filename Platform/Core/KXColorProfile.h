#pragma once

#include "Platform/Core/KXImage.h"

#include <cstdint>
#include <span>

struct __CFData;

/// An ICC colour profile, and optionally a colour cube that converts from it. Any thread may use one; setting its data
/// or making its cube needs it to oneself. Every `Create` function makes a new object, so a cube is never shared by
/// accident, and is cheap for the standard spaces. The getters take null.
struct __KXColorProfile;
using KXColorProfilePtr = KXSharedPtrC<__KXColorProfile>;

enum KXColorProfileStandardProfile : int32_t {
    kKXColorProfileNone = 0,
    kKXColorProfileCustom = 1,                  ///< None of the standard spaces.
    kKXColorProfileSRGB = 0x73726762,           ///< 'srgb'
    kKXColorProfileAdobeRGB = 0x31393938,       ///< '1998'
    kKXColorProfileProPhoto = 0x70726f70,       ///< 'prop', gamma 1.8
    kKXColorProfileProPhoto22 = 0x70703232,     ///< 'pp22', gamma 2.2: the working space.
    kKXColorProfileLinearSRGB = 0x6c726762,     ///< 'lrgb'
    kKXColorProfileLinearProPhoto = 0x70703130, ///< 'pp10'
    kKXColorProfileDisplay = 0x64697370,        ///< 'disp': a display's own profile, which by default is sRGB.
};

enum KXRenderingIntent : int32_t {
    kKXRenderingIntentDefault = 0, ///< Perceptual.
    kKXRenderingIntentPerceptual = 1,
    kKXRenderingIntentRelativeColorimetric = 2, ///< With black point compensation.
};

extern const __CFString* const kKXColorProfileDisplayNameSRGB;
extern const __CFString* const kKXColorProfileNameSRGB;
extern const __CFString* const kKXColorProfileNameAdobeRGB;
extern const __CFString* const kKXColorProfileNameProPhoto;
extern const __CFString* const kKXColorProfileNameProPhoto22;

/// A profile without data, which isn't valid until KXColorProfileSetICCData.
KXColorProfilePtr KXColorProfileCreate();
/// Null for a code that names no space.
KXColorProfilePtr KXColorProfileCreateStandard(KXColorProfileStandardProfile code);
/// Null when the bytes are no usable profile.
KXColorProfilePtr KXColorProfileCreateWithICCData(std::span<const uint8_t> data);
/// The standard or installed profile that has this ICC name, or null.
KXColorProfilePtr KXColorProfileCreateFromDisk(const __CFString* name);
/// The same through an out-parameter. Finding none is no failure.
int KXColorProfileCreateWithName(const __CFString* name, __KXColorProfile** out);
/// The profile of the display of this name: an installed profile that is named after it, and otherwise sRGB. Null
/// without a name.
KXColorProfilePtr KXColorProfileCreateDeviceNamed(const __CFString* displayName);

__KXColorProfile* KXColorProfileRetain(__KXColorProfile* profile);
void KXColorProfileRelease(__KXColorProfile* profile);

/// kKXErrBadData, with nothing changed, when the bytes are no usable profile.
int KXColorProfileSetICCData(__KXColorProfile* profile, const __CFData* data);
std::span<const uint8_t> KXColorProfileGetICCData(const __KXColorProfile* profile);
/// The profile's description, borrowed.
const __CFString* KXColorProfileGetICCName(const __KXColorProfile* profile);
KXColorSpaceType KXColorProfileGetColorSpaceType(const __KXColorProfile* profile);
/// The standard space whose primaries and curves the profile has, whatever it is called.
KXColorProfileStandardProfile KXColorProfileGetStandard(const __KXColorProfile* profile);
/// True for a grey or RGB profile, which pixels can be converted from.
bool KXColorProfileIsValid(const __KXColorProfile* profile);
inline bool KXColorProfileValid(const __KXColorProfile* profile)
{
    return KXColorProfileIsValid(profile);
}
/// True when converting from one to the other changes nothing.
bool KXColorProfileEqual(const __KXColorProfile* a, const __KXColorProfile* b);

/// Converts `rect` of the source into the destination, which may be the same image or have another format. Alpha is
/// carried over. Colours that the destination space doesn't have are clipped.
int KXColorProfileConvertProfile(const __KXColorProfile* from, const __KXColorProfile* to, const __KXImage* source,
                                 __KXImage* destination, _KXRect rect,
                                 KXRenderingIntent intent = kKXRenderingIntentDefault);
int KXColorProfileConvertProfile2(const __KXColorProfile* from, const __KXColorProfile* to, const __KXImage* source,
                                  __KXImage* destination, _KXRect rect, int threads,
                                  KXRenderingIntent intent = kKXRenderingIntentDefault,
                                  __KXProgress* progress = nullptr);
/// Converts one colour in place, with components from 0 to 255.
int KXColorProfileConvertColor(const __KXColorProfile* from, const __KXColorProfile* to, int32_t& red, int32_t& green,
                               int32_t& blue, KXRenderingIntent intent = kKXRenderingIntentDefault);
/// The same with components from 0 to 1.
int KXColorProfileConvertColorKXVec3F(const __KXColorProfile* from, const __KXColorProfile* to, _KXVec3F& color,
                                      KXRenderingIntent intent = kKXRenderingIntentDefault);

/// Gives `profile` a colour cube that converts from it to `target`.
int KXColorProfileCreateRGBColorCube4(__KXColorProfile* profile, const __KXColorProfile* target,
                                      KXRenderingIntent intent);
/// The same, to the default display.
int KXColorProfileCreateRGBColorCube(__KXColorProfile* profile, KXRenderingIntent intent);
/// Borrowed, or null: grid size cubed entries of three floats, with red running fastest and blue slowest.
const __CFData* KXColorProfileGetColorCube(const __KXColorProfile* profile);
/// The entries along each edge of the cube, or 0.
int KXColorProfileGetGridSize(const __KXColorProfile* profile);
