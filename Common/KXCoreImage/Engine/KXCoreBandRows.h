#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Platform/Core/KXImage.h"

#include <unordered_map>

/// The rows that one band of a picture rendered on the CPU shares with the next, kept from the one for the other.
///
/// A picture that is rendered in bands from the top down draws, for each band, every image of its graph over what the
/// band needs of it; a filter that reaches far above and below, as a wide blur does, makes the images below it overlap
/// from one band to the next. The caller makes one of these for the picture, hands it to the render of each band and
/// says there which band comes next. The render then keeps, of each image that it draws in rows, the rows that the next
/// band will need again, and the next band copies them where they fall and draws only the rest, so that the images
/// below it need only what the rest needs. A filter draws the same pixels on any band of rows (the engine renders
/// every filter so, a band a thread), so the picture is the same as without.
///
/// Only the thread that renders the bands, one after the other, uses it.
class KXCoreBandRows final : public CBaseCore {
public:
    /// The rows of an image that are kept, over the rectangle that they cover.
    struct Rows {
        KXSharedPtrC<__KXImage> pixels;
        _KXRect rect {};
    };

    /// The band to render after the next one, in the picture's coordinates; empty before the last band.
    void setNextBand(_KXRectF band) { mNextBand = band; }
    _KXRectF nextBand() const { return mNextBand; }

    /// Whether rows of the image are kept from one band for the next: those of an image that a filter draws in bands
    /// of rows, and draws whole for each of them.
    static bool keepsRowsOf(const KXCoreImage* image);

    /// The kept rows of the image, or null.
    const Rows* rowsOf(const KXCoreImage* image) const;
    /// The rectangle of every image's kept rows.
    std::unordered_map<KXCoreImage*, _KXRect> keptRects() const;
    /// Keeps `rect` of `pixels` for the image, in place of what was kept of it.
    int keep(KXCoreImage* image, const __KXImage* pixels, _KXRect rect);
    void drop(const KXCoreImage* image);
    /// Lets go of every kept row.
    void clear() { mRows.clear(); }

private:
    struct Entry {
        KXSharedPtrCpp<KXCoreImage> image; // Held, so that no other image takes its address while its rows are kept.
        Rows rows;
    };

    _KXRectF mNextBand {};
    std::unordered_map<const KXCoreImage*, Entry> mRows;
};
