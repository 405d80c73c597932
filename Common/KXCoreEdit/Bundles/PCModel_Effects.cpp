/*
 * Builds the table of the effects module, from which a registry of bundle definitions can be made
 * through PCModelCreateBundleInfoMgr. Each effect goes through one small helper that fills in what
 * the effects share, so a row states just what sets it apart; the placeholder row for the empty
 * bundle skips the helper. The table is a function-local constant: the first call builds it, and
 * later calls hand out the same object. Nothing here touches a registry, translates a text or
 * checks that class IDs are unique, so a new row has to get its ID and source texts right by
 * itself.
 */
#include "Common/KXCoreEdit/Bundles/PCModel_Catalogue.h"

// The effects module: every effect that the host's effects browser offers, with its description, search keywords,
// category and the group it is shown in. The catalogue gives the category the effect's name again.

namespace {

using Class = KXCoreStackBundleInfo;

/// The credit line of the photographs that the effects' thumbnails show.
constexpr const char* kCredit = "KX Photo sample library";

// Makes one row from the parts that differ between effects. The name doubles as the category name,
// while categoryType is passed separately because it isn't always the class ID without its prefix:
// "bundle_color_table" with the name "LUTs" has the type "color_table", but
// "bundle_effects_black_and_white" has "effects.black_and_white", with a dot. The row stores
// pointers and copies no characters, so every text passed in must outlive the table, as string
// literals do; the data of a temporary string would dangle. The keywords come by value so that
// they can be moved into the row.
PCModelEntry effect(const char* classID, const char* name, const char* categoryType,
                    KXCoreStackBundleInfo::KXCoreFilterClassEnum filterClass, std::vector<const char*> keywords,
                    const char* description)
{
    // Designated initialisers must follow the order in which PCModelEntry declares its members, so
    // a further field goes in at its declared place and not simply at the end. Members left out
    // keep their defaults: both weights are 0, permanent, singleUse and empty are false, and
    // englishName and plainName are null, so the name's source text serves as the English name.
    // filters stays without a value, which isn't the same as an empty list: no value selects the
    // filters of the class ID's kind, while an empty list would name none. blendingOptions and
    // editableName default to false, hence their explicit true.
    return {.classID = classID,
            .name = name,
            .categoryType = categoryType,
            .categoryName = name,
            .blendingOptions = true,
            .editableName = true,
            .filterClass = filterClass,
            .description = description,
            .keywords = std::move(keywords),
            .thumbnailCopyright = kCredit};
}

} // namespace

// Class IDs are spelled out here and not taken from PCModel, though some, such as
// "bundle_vignette" and "bundle_curves", equal constants there (kBundleVignette, kBundleCurves).
// If one spelling changes, the two no longer compare equal, and the compiler can't notice. The
// name is no guide to the ID: "Color Mixer" is bundle_color_adjustment, "Color Grading" is
// bundle_color_balance and "Color Match" is bundle_match_color, so look a row up by its ID. The
// bundle_empty row is written without the helper; it therefore has no category, keywords or credit
// line, and its filterClass stays kUnknown.
const std::vector<PCModelEntry>& PCModelEffectsEntries()
{
    // A local static is initialised once, on the first call, and C++ makes other threads that
    // arrive meanwhile wait. The braces form an initializer_list, whose elements are const, so
    // each row is copied into the vector, keywords included; that cost is paid once. Adjacent
    // string literals join without a separator: a wrapped description needs its space inside the
    // quotes, and a comma lost between two keywords, as in "Rain" "Fog", still compiles and gives
    // the one keyword "RainFog". Repeated keywords, such as "Film" and "Darkroom" in the black and
    // white row, stay, since nothing here removes them.
    static const std::vector<PCModelEntry> kEntries {
        effect("bundle_glow", "Glow", "glow", Class::kCreative, {"Orton", "Soft", "Blur", "Soft Focus", "Creative"},
               "Glow adds a soft-focus to your photo."),
        effect("bundle_noise_reduction", "Noise Reduction", "noise_reduction", Class::kLegacy,
               {"Noise", "Detail", "Sharpening", "Enhancements"},
               "Reduces luminance and color noise, while maintaining photo detail."),
        effect("bundle_sharpening", "Sharpening", "sharpening", Class::kEssentials,
               {"Progressive", "High Pass", "Fix Focus", "Detail", "Portrait Sharpen", "Print", "Enhancements"},
               "Adds sharpness to your photos to compensate for a moving subject, a slightly out-of-focus camera or "
               "for an illustrative effect."),
        effect("bundle_vignette", "Vignette", "vignette", Class::kEssentials,
               {"Edges", "Burn", "Darken", "Lighten", "Big Softy", "Film", "Darkroom"},
               "The Vignette filter creates flexible vignettes which focus a viewer's eye toward the center of the "
               "photo by darkening the edges of the frame."),
        effect("bundle_skin_retouching", "Skin Retouching", "skin_retouching", Class::kLegacy,
               {"Retouch", "Skin", "Shine", "Smooth", "Make-Up", "Enhancements"},
               "Skin Retouching filter is used to reduce blemishes, smooth skin and reduce shine on skin."),
        effect("bundle_split_tone", "Split Tone", "split_tone", Class::kCreative,
               {"Cool", "Warm", "Tone", "Vintage", "Aged", "Film", "Darkroom"},
               "This filter applies a duotone-style effect by using a gradient map that tints the dark and light "
               "portions of the photo in different hues. This can be used to age an photo and give it an antique or "
               "vintage look."),
        effect("bundle_hdr_look", "HDR Look", "hdr_look", Class::kLandscape,
               {"Surreal", "Glow", "HDR", "Grunge", "Detail", "Clarity", "Creative"},
               "This filter recreates the HDR style of tone mapping, with accentuated edges and sharpening. This one, "
               "like Dynamic Contrast, often benefits from masking or blend modes."),
        effect("bundle_dynamic_contrast", "Dynamic Contrast", "dynamic_contrast", Class::kEssentials,
               {"Clarity", "Detail", "Structure", "Micro-Contrast", "Wow", "Enhancements"},
               "Dynamic contrast adds clarity, also known as tonal contrast, to your photo making it pop."),
        effect("bundle_sunshine", "Sunshine", "sunshine", Class::kLandscape,
               {"Color Pop", "Glow", "Sunglow", "Warmth", "Enhancements"},
               "This filter increases the appearance of sunshine. It makes a flat cloudy day more vivid."),
        effect("bundle_blur", "Blur", "blur", Class::kCreative,
               {"Gaussian", "Motion", "Radial", "Surface", "Box", "Creative"},
               "The blur filter contains six options for adding blur to your photos: Gaussian, Motion, Radial, Twist, "
               "Surface and Box. Each blur has its own look."),
        effect("bundle_motion", "Motion", "motion", Class::kCreative,
               {"Motion", "Blur", "Pan", "Zoom", "Twist", "Movement", "ICM"},
               "Recreate intentional camera movements like panning, twisting, and zooming. Make the background or "
               "subject appear to move."),
        effect("bundle_grunge", "Grunge", "grunge", Class::kLegacy,
               {"Dirty", "Urban", "Darken", "Frumpy", "Glow", "Creative"},
               "This filter is used to add a dirty or grungy look to your photo."),
        effect("bundle_bleach_bypass", "Bleach Bypass", "bleach_bypass", Class::kLegacy,
               {"Movie", "Bleach", "Contrast", "Film", "Darkroom"},
               "This filter is based upon an old color film processing technique where the bleaching step was "
               "skipped. It reduces the saturation and increases the contrast. It is a popular look in the cinema."),
        effect("bundle_color_enhancer", "Color Enhancer", "color_enhancer", Class::kEssentials,
               {"HSL", "Color", "Saturation", "Hue", "Enhancements"},
               "The Color Enhancer gives you complete control over color manipulation in your photo, whether it is "
               "globally across your entire photo, or by adjusting different color ranges."),
        effect("bundle_tone_enhancer", "Tone Enhancer", "tone_enhancer", Class::kEssentials,
               {"Tone", "Matte", "Exposure", "Detail", "Highlights", "Shadows", "Enhancements"},
               "The Tone Enhancer controls the brightness and contrast, or tone, of the photo and lets you recover "
               "detail in the highlights and shadows, and adjust the white or black point."),
        effect("bundle_textures", "Textures", "textures", Class::kCreative,
               {"Sky", "Backgrounds", "Light Leak", "Paper", "Concrete", "Snow", "Creative"},
               "The Textures filter places a texture over the photo to add a stylized look and is similar to the "
               "Borders filter in scope and functionality."),
        effect("bundle_borders", "Borders", "borders", Class::kCreative,
               {"Border", "Edges", "Polaroid", "Film", "Contact", "Frame", "Creative"},
               "These borders range from classic film borders to viewfinders to artistic effects to emulsion "
               "transfers and many more."),
        effect("bundle_vintage", "Vintage", "vintage", Class::kLegacy,
               {"Paper", "Old", "Matte", "Aged", "Film", "Creative"},
               "The Vintage filter is for adding an aged, vintage look reminiscent of films and papers from the "
               "mid-to-late 20th Century."),
        effect("bundle_cross_process", "Cross Process", "cross_process", Class::kLegacy,
               {"Film", "Darkroom", "E6", "C41", "90s"},
               "This filter simulates the effect of processing film deliberately with the incorrect chemistry. It "
               "creates unnatural colors and high contrast."),
        effect("bundle_antique", "Antique", "antique", Class::kLegacy, {"Old", "Antique", "Monochrome", "Creative"},
               "Give your photo an aged look similar to the early photographic processes. Unlike the Vintage filter, "
               "this filter focuses more on a monochromatic or hand-colored look."),
        effect("bundle_effects_black_and_white", "Black & White", "effects.black_and_white", Class::kEssentials,
               {"BW", "Monochrome", "Film", "Darkroom", "Grain", "Toner", "Film", "Darkroom"},
               "Turn a color photo into a monochromatic photo with options for toning and film grain."),
        effect("bundle_film_grain", "Film Grain", "film_grain", Class::kCreative,
               {"Grain", "Noise", "Film", "Darkroom"},
               "Adds the texture of film grain, which can appear like noise. It is handy for creating a more authentic "
               "film appearance."),
        {.classID = "bundle_empty", .name = "Empty", .empty = true, .description = ""},
        effect("bundle_lens_blur", "Lens Blur", "lens_blur", Class::kCreative,
               {"Blur", "Tilt-shift", "Depth of Field", "Bokeh", "Film", "Darkroom"},
               "This filter creates a blur, based on a camera lens such as a tilt-shift or a shallow depth of field "
               "look."),
        effect("bundle_lens_flare", "Lens Flare", "lens_flare", Class::kCreative,
               {"Sun", "Glow", "Sunshine", "Golden", "Rings", "Creative"},
               "Lens Flare filter is used to create or enhance photos shot into the sun."),
        effect("bundle_photo_filter", "Photo Filter", "photo_filter", Class::kLandscape,
               {"Warming", "Cooling", "Gradient", "Bi-Color", "Polarizer", "Graduated Filter", "Film", "Darkroom"},
               "Recreates traditional, solid color lens filters used for warming and cooling effects, as well as "
               "gradient, bi-color and center-spot filters."),
        effect("bundle_color_table", "LUTs", "color_table", Class::kCreative,
               {"Color Grading", "Vintage", "Matte", "Pop", "Black & White", "Creative"},
               "The LUTs filter applies a color look-up table (LUT) to transform the underlying color of an photo."),
        effect("bundle_curves", "Curves", "curves", Class::kEssentials, {"Contrast", "Color", "Matte", "Enhancements"},
               "The curves dialog is a powerful, advanced tool for adjusting contrast and color."),
        effect("bundle_color_adjustment", "Color Mixer", "color_adjustment", Class::kEssentials,
               {"HSL", "Color", "Saturation", "Hue", "Enhancements"},
               "Target color ranges and adjust their hue, saturation and brightness. Perfect for making the sky more "
               "blue or the grass more green."),
        effect("bundle_channel_mixer", "Channel Mixer", "channel_mixer", Class::kCreative,
               {"IR", "Infrared", "Channel", "Swap"},
               "A powerful filter that changes the influence of each color channel in your photo. Use it to tune your "
               "infrared photos, to create black and white photos with precision, and to alter colors in ways unlike "
               "anything else."),
        effect("bundle_color_balance", "Color Grading", "color_balance", Class::kEssentials,
               {"Duotone", "Tritone", "Split Tone", "HSB", "Hue", "Cast"},
               "Add or remove a color cast from the highlights, midtones or shadows. This filter is perfect for "
               "correcting mixed lighting scenarios or is a fun way to add split tone or tritone color tints."),
        effect("bundle_weather", "Weather", "weather", Class::kLandscape,
               {"Rain", "Fog", "Snow", "Texture", "Precipitation"},
               "Turn that cloudy day into a rainstorm, blizzard or just add a little fog with the Weather filter."),
        effect("bundle_sun_flare", "Sun Flare", "sun_flare", Class::kLandscape,
               {"Flare", "Bokeh", "Sun", "Golden", "Sunshine", "Star"},
               "It\u2019s golden hour anytime with the Sun Flare filter. You can add realistic sun stars, sun flares "
               "and bokeh to your afternoon shots. The flares are made from photographs of the KX Photo sample "
               "library."),
        effect("bundle_replace_color", "Color Replace", "replace_color", Class::kCreative,
               {"Replace", "Color", "Swap", "Hue"},
               "Easily change the color of an object to any new color. It\u2019s perfect for tweaking or totally "
               "changing the color of eyes, flowers, buildings, and apparel."),
        effect("bundle_edit_color", "Color Editor", "edit_color", Class::kEssentials, {"Color", "Shift", "Range"},
               "Precisely target and edit a color range."),
        effect("bundle_match_color", "Color Match", "match_color", Class::kCreative,
               {"Replace", "Color", "Swap", "Match", "Movie"},
               "Match the color and tone from a reference photo. Perfect for a movie look."),
        effect("bundle_depth_lighting", "Depth Lighting", "depth_lighting", Class::kEssentials,
               {"Lighting", "Depth", "Brightness", "Foreground", "Background", "Near", "Far", "Key", "Backlight"},
               "Control the lighting or brightness of the foreground and background independently. Perfect for "
               "correcting backlighting or shifting key."),
        effect("bundle_split_field", "Split Field", "split_field", Class::kCreative,
               {"Split Field", "Split Diopter", "Wide Angle"},
               "Magnifies half the photo to help you counteract distance effects on wide angle lenses. Use it to make "
               "things appear closer to the camera."),
        effect("bundle_double_exposure", "Double Exposure", "double_exposure", Class::kCreative,
               {"Multiple", "Double", "Texture", "Exposure", "Overlay", "Merge"},
               "Get creative by combining multiple exposures. You can use the built-in library or import your own."),
    };
    // Returns a reference to the one shared table and copies nothing. Since the vector is const
    // and never grows, its rows keep their addresses, and a caller may hold the reference, or a
    // pointer to a row, until static objects are destroyed at exit. The destructor of another
    // static object must not use the table if it can run after the table's own. Binding the result
    // to a plain auto variable instead of const auto& copies every row with its keyword vector,
    // though the characters are still shared, because a copied row holds the same pointers.
    return kEntries;
}
