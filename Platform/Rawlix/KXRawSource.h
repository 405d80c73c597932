#pragma once

#include "Platform/Core/KXImage.h"
#include "Platform/Rawlix/KXRawFilter.h"

/// The two colour filter arrays. A sensor may start anywhere in its pattern: its phase is the place in the pattern of
/// its first site, and the colour of site (x, y) is that of (x + phase.x, y + phase.y) here.
namespace KXRawCFA {

enum Color : uint8_t { kRed = 0, kGreen = 1, kBlue = 2 };

inline constexpr int kBayerPeriod = 2;
inline constexpr int kXTransPeriod = 6;

/// The remainder that is never negative.
constexpr int wrap(int position, int period)
{
    return (position % period + period) % period;
}

/// The colour of a site, which may lie outside the sensor.
constexpr Color colorAt(bool bayer, int x, int y)
{
    constexpr Color kBayer[2][2] {{kBlue, kGreen}, {kGreen, kRed}};
    constexpr Color kXTrans[6][6] {
        {kGreen, kGreen, kRed, kGreen, kGreen, kBlue}, {kGreen, kGreen, kBlue, kGreen, kGreen, kRed},
        {kBlue, kRed, kGreen, kRed, kBlue, kGreen},    {kGreen, kGreen, kBlue, kGreen, kGreen, kRed},
        {kGreen, kGreen, kRed, kGreen, kGreen, kBlue}, {kRed, kBlue, kGreen, kBlue, kRed, kGreen},
    };
    return bayer ? kBayer[y & 1][x & 1] : kXTrans[wrap(y, kXTransPeriod)][wrap(x, kXTransPeriod)];
}

/// The colour of a site of a sensor whose pattern starts at `phase`.
constexpr Color colorAt(bool bayer, _KXPoint phase, int x, int y)
{
    return colorAt(bayer, x + phase.x, y + phase.y);
}

/// The nearest of `size` positions, at least a period of them, that has the colours of `position`.
constexpr int fold(int position, int size, int period)
{
    return position < 0    ? wrap(position, period)
         : position < size ? position
                           : size - period + (position - size) % period;
}

} // namespace KXRawCFA

/// The head of the pipeline: a sensor's mosaic, one 16-bit sample for each site, black at 0 and clipping at full scale.
/// Beyond the sensor's edges, each site repeats the nearest one of its place in the pattern.
class KXRawSource final : public KXRawFilter {
public:
    /// Keeps the mosaic, which has one 16-bit plane, is at least 6 by 6, and must not change any more. `phase` is the
    /// place in the pattern of its first site.
    KXRawSource(KXImagePtr mosaic, bool bayer, _KXPoint phase = {});

    int width() const { return mMosaic->width(); }
    int height() const { return mMosaic->height(); }
    bool isBayer() const { return mBayer; }
    _KXPoint phase() const { return mPhase; }
    /// The mosaic itself, which no one may change.
    const KXImagePtr& mosaic() const { return mMosaic; }

    void* rect(int x, int y, int width, int height) override;
    /// Fills row `y` of the half-size picture: each channel is the mean of the nearest sites of its colour.
    void readHalfSizeRow(int y, std::span<std::array<float, 3>> colors) const;

private:
    int period() const { return mBayer ? KXRawCFA::kBayerPeriod : KXRawCFA::kXTransPeriod; }
    const uint16_t* foldedRow(int y) const;

    const KXImagePtr mMosaic;
    const bool mBayer;
    const _KXPoint mPhase;
};
