#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"

#include <memory>
#include <vector>

/// The rows that a picture rendered on the CPU band after band, from the top down, would draw again in the next band.
///
/// Where a filter reaches far above and below what it draws, as a wide blur does, every band draws what that filter
/// reads, and all that it is drawn from, over those rows again. `picture` gives the same picture with each image at
/// which such a reach starts read through a filter of rows kept: it hands on the rows that the band before drew and
/// asks the image only for the rows below them, so that the image, and everything under it, draws each row about once.
/// The picture is the same, row for row. The images are chosen for a band in the middle of the picture, the bands
/// moving on by `rows` of its rows: those whose region would reach at least `kMinRows` rows beyond what they would draw
/// of their own once kept.
///
/// Used from the thread that drives the renders, one band at a time, each after `nextBand`. It keeps only pixels, and
/// the picture that it gives holds the images of the one it was given.
class KXCoreBandRows {
public:
    explicit KXCoreBandRows(int rows);
    ~KXCoreBandRows();
    KXCoreBandRows(const KXCoreBandRows&) = delete;
    KXCoreBandRows& operator=(const KXCoreBandRows&) = delete;

    /// The fewest rows beyond its own that make an image's rows worth keeping.
    static constexpr int kMinRows = 32;

    /// The picture of `bounds` of `image` to render band by band: `image` itself where nothing is worth keeping. Null
    /// where a filter of it can't be copied.
    KXSharedPtrCpp<KXCoreImage> picture(const KXSharedPtrCpp<KXCoreImage>& image, _KXRect bounds);
    /// Before each band: the rows that the last band drew become the ones to hand on.
    void nextBand();
    /// Lets every kept row go.
    void clear();

    /// The rows of one image that are kept, shared by the filter that reads it and that filter's copies.
    struct Kept;

private:
    const int mRows;
    std::vector<std::shared_ptr<Kept>> mKept;
};
