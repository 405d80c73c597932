#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"

#include <unordered_map>
#include <unordered_set>

/// The rows that a picture rendered on the CPU band after band, from the top down, would draw again in the next band.
///
/// Where a filter reaches far above and below what it draws, as a wide blur does, every band draws what that filter
/// reads, and all that it is drawn from, over those rows again. Given to the render of each band in turn, this keeps
/// the pixels of the images at which that reach starts, and each band then draws of them only the rows below those
/// that the band before drew, and of everything under them only what those rows need. The picture is the same, row for
/// row. The images are chosen for each band as if it were in the middle of the picture, the bands moving on by `rows`
/// of the root's rows: those whose region would reach at least `kMinRows` rows beyond what they would draw of their
/// own, and those whose rows are kept already.
///
/// Used from the thread that drives the renders, one band at a time; it has no lock. It keeps only pixels, and takes
/// the images for keys: the root must outlive it, or `clear` must be called first.
class KXCoreBandRows {
public:
    explicit KXCoreBandRows(int rows)
        : mRows(rows)
    {
    }

    /// The fewest rows beyond its own that make an image's pixels worth keeping.
    static constexpr int kMinRows = 32;

    /// Chooses the images of `root` to keep, as a render of `band` of it is about to begin. Fails as the band's node
    /// graph does.
    int plan(KXCoreImage* root, _KXRectF band);

    /// What is left to draw of `region` of the image, the region that the band needs of it: all of it, or the rows
    /// below those kept of it, which may be none.
    _KXRectF toDraw(KXCoreImage* image, _KXRectF region) const;
    /// Copies the kept rows of the image that `pixels`, over the image's `region`, holds, and gives the rows left to
    /// draw into them: its bounds, when none are kept.
    int drawKept(KXCoreImage* image, _KXRectF region, __KXImage* pixels, _KXRect& rest) const;
    /// Keeps the rows of the image's `region` that `pixels` holds, when the image is one of those chosen.
    void keep(KXCoreImage* image, _KXRectF region, __KXImage* pixels);

    /// Lets every kept pixel go.
    void clear();

private:
    struct Kept {
        KXSharedPtrC<__KXImage> pixels;
        _KXRect rows {}; ///< The rows wholly inside the region that they were drawn for.
        float x = 0;     ///< The columns of that region.
        float width = 0;
    };

    /// The kept rows of the image that `region` starts within, over the same columns; null where there are none.
    const Kept* keptFor(KXCoreImage* image, _KXRectF region) const;

    const int mRows;
    std::unordered_set<KXCoreImage*> mChosen;
    std::unordered_map<KXCoreImage*, Kept> mKept;
};
