#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"

#include <limits>
#include <vector>

/// How a picture that is read and written in bands is rendered on the CPU, which keeps every stage's pixels of what it
/// renders at once: the bands of the output, and for each the rows of the source picture that it draws from, so that
/// a reader decodes each source row before the first band that needs it and lets it go after the last. (The GPU tiles
/// by itself.)
///
/// A band is as many whole rows as make about a megapixel, or a twelfth of a larger picture up to two megapixels, at
/// least 64; the last band holds the rows that are left.
/// Where the filters of the picture reach so far above and below a band that it would draw more rows beyond it than of
/// its own, as a wide blur does, the band grows, up to twice its rows. Where one band draws from the whole height of
/// the source, as a filter that measures the whole picture does, the picture is one band. A plan is made once and then
/// only read; it keeps no image.
class KXCoreBandPlan {
public:
    /// One band of the output, and what it asks of a source read from the top down.
    struct Band {
        _KXRect rect {};      ///< The band's rows of the output, from the output's top left corner.
        int sourceTop = 0;    ///< The rows of the source that the band draws from, [sourceTop, sourceBottom): none
        int sourceBottom = 0; ///< when both are 0, and every row when sourceBottom is `kAllRows`.
        int needed = 0;       ///< The source rows, from the top, to decode before the band is rendered.
        int ahead = 0;        ///< The source rows that may be decoded while it is rendered, for the next band.
        int released = 0;     ///< No later band draws from the source rows above this one; `kAllRows` after the last.
    };

    static constexpr int kAllRows = std::numeric_limits<int>::max();

    /// The rows of a band of a picture `width` wide and `height` high.
    static int bandRows(int width, int height);
    /// The rows of a band of such a picture whose source is read in bands: at most about a megapixel.
    static int streamedBandRows(int width, int height);

    /// Plans the bands of `bounds` of `image`. `source` is the picture that the image is drawn from, or null; with
    /// `sourceRows` each band's rows of it are planned too, else only whether a band draws from all of it. Fails as
    /// the node graph of a band does.
    int plan(KXCoreImage* image, KXCoreImage* source, _KXRect bounds, bool sourceRows);

    /// The output's size, from its top left corner.
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    /// The rows of every band but the last.
    int rows() const { return mRows; }
    /// Whether a band draws from the whole height of the source, so that the picture is one band.
    bool wholeSource() const { return mWholeSource; }
    /// From the top down; empty before `plan`.
    const std::vector<Band>& bands() const { return mBands; }
    /// The band whose first row is `top`, or null.
    const Band* bandAt(int top) const;

private:
    bool drawsFromWholeSource(KXCoreImage* image, KXCoreImage* source, _KXRect bounds) const;
    /// The rows of the bands of `bounds`, from `rows`, grown where the picture's filters reach far beyond a band.
    static int reachingRows(KXCoreImage* image, _KXRect bounds, int rows);

    int mWidth = 0;
    int mHeight = 0;
    int mRows = 0;
    bool mWholeSource = false;
    std::vector<Band> mBands;
};
