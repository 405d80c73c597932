#pragma once

#include "Platform/Rawlix/KXRawMath.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <vector>

/// Moves the colours that lie near a selected one.
struct KRColorShift {
    float selectedRed = 0; ///< From 0 to 255, like green and blue. Its hue is the centre of the selection.
    float selectedGreen = 0;
    float selectedBlue = 0;
    float hueShift = 0; ///< From -100 to 100, like the next two. Positive turns yellow towards red.
    float saturationShift = 0;
    float valueShift = 0;
    float smoothness = 0;       ///< From 0 to 1: how far the selection fades beyond its limits.
    float hueAngleNegative = 0; ///< The selection's limits, in degrees from its centre.
    float hueAnglePositive = 0;
    float saturationRangeNegative = 0; ///< The least and the greatest saturation that are selected.
    float saturationRangePositive = 0;
};

/// A three-dimensional colour table: `dimension`³ entries of red, green, blue and 1, in which blue varies fastest and
/// red slowest. A new table is empty. Const operations may run on several threads at once.
class KXRaw3DLut {
public:
    static constexpr int kFloatsPerEntry = 4;
    static constexpr int kLargestDimension = 256;

    KXRaw3DLut() = default;
    virtual ~KXRaw3DLut() = default;

    /// The identity table as the text of a CUBE file. Returns a status.
    static int loadDefaultCube(QByteArray& bytes);

    int dimension() const { return mDimension; }
    /// Null for an empty table.
    const float* data() const;
    size_t byteCount() const;
    /// Whether the table has entries to look up.
    virtual bool isValid() const { return data() != nullptr; }
    /// Whether the table maps sRGB-encoded values and not linear ones.
    virtual bool requirePreGamma() const { return false; }
    /// Whether the proxy builder's tone curve belongs after the table.
    virtual bool applyCurve() const { return false; }

    /// Fills the table with a function's result at each lattice point.
    void fill(int dimension, const std::function<KXRawMath::Color(KXRawMath::Color)>& function);
    /// Looks up in entries that stay the caller's, and must outlive this use. Such a table can't be modified.
    void wrap(const float* entries, int dimension);

    /// Replaces `point`, three floats in lattice units, by the table's colour there times `scale`. Trilinear.
    void interpolate(float* point, float scale) const;
    /// The table's colour for one whose channels run from 0 to 1.
    KXRawMath::Color map(KXRawMath::Color color) const;

    /// Takes back what `updateModifies` and `matchColors` did. False for a table that can't be modified.
    bool reset();
    /// Makes `updateModifies` show what is selected, by turning everything else grey.
    void setShowColorShift(bool show) { mShowColorShift = show; }
    /// Which of the shifts is shown.
    void setShownShiftIndex(int index) { mShownShiftIndex = index; }
    /// Applies the shifts to the entries. False for a table that can't be modified.
    bool updateModifies(const QList<KRColorShift*>& shifts);

    /// Samples an image and the reference that it should resemble, both 8-bit RGB of the given layout.
    bool setReference(const uint8_t* image, int width, int height, int rowBytes, const uint8_t* reference);
    /// Makes the table give the image the distribution of the reference's colours, and with `matchTone` of its
    /// brightness. With `keepColor`, brightness alone is matched. False without a reference.
    bool matchColors(bool matchTone, bool keepColor);

private:
    bool modify(const std::function<KXRawMath::Color(KXRawMath::Color)>& change);

    int mDimension = 0;
    std::vector<float> mEntries;
    const float* mWrapped = nullptr;
    std::vector<float> mUnmodified; ///< Empty until the first modification.
    bool mShowColorShift = false;
    int mShownShiftIndex = 0;
    std::vector<KXRawMath::Color> mImageSamples; ///< As YCbCr, like the reference's.
    std::vector<KXRawMath::Color> mReferenceSamples;
};

/// A table from a CUBE file. One-dimensional tables are widened to three dimensions.
class KXRawLutCUBE : public KXRaw3DLut {
public:
    /// False, with the table unchanged, when the text is not a whole table.
    bool setupProfile(const QByteArray& bytes);
};

/// A table from a 3DL file.
class KXRawLut3DL : public KXRaw3DLut {
public:
    /// False, with the table unchanged, when the text is not a whole table.
    bool setupProfile(const QByteArray& bytes);
};
