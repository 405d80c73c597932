#pragma once

struct __KXColorProfile;

/// The white balance modes of the develop and colour bundles.
enum KXEffectsWhiteBalanceMode : int {
    kKXEffectsWhiteBalanceAsShot = 0,
    kKXEffectsWhiteBalanceAuto = 1,
    kKXEffectsWhiteBalanceDaylight = 2,
    kKXEffectsWhiteBalanceCloudy = 3,
    kKXEffectsWhiteBalanceShade = 4,
    kKXEffectsWhiteBalanceTungsten = 5,
    kKXEffectsWhiteBalanceFluorescent = 6,
    kKXEffectsWhiteBalanceFlash = 7,
    kKXEffectsWhiteBalanceCustom = 8,
};

/// The colour temperature in kelvin and the tint (green to magenta, in Duv × 1000) of a preset mode; false for as
/// shot, auto and custom, which have none.
bool KXEffectsWhiteBalancePreset(int mode, float* kelvin, float* tint);

/// Fills in the relative temperature and tint of the colour controls (-4 to 4, as the colour enhancer takes them) for
/// a preset mode: the shift that turns a photo balanced for daylight into one balanced for the mode's light, worked
/// out in `profile`'s primaries (the working space when null). As shot gives 0 and 0; auto and custom leave the pair
/// as it comes in, since they depend on the photo or the user.
int KXEffectsWhiteBalanceTemperatureAndTint(__KXColorProfile* profile, int mode, float* temperature, float* tint);
