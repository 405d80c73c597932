/*
 * Holds a colour table in memory, looks colours up in it and shifts selected hues in it. `fill`
 * makes the table own its entries, while `wrap` points it at the caller's; `data` picks whichever
 * is in use, and lookups go through it. Changes go through `modify`, which keeps a copy of the
 * owned entries for `reset` to bring back. A wrapped table has no owned entries, so both leave it
 * alone and return false.
 */
#include "Platform/Rawlix/Color/KXRaw3DLut.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Rawlix/Color/KXRawHSV.h"

using namespace KXRawMath;

namespace {

constexpr int kDefaultDimension = 33;

void storeEntry(float* entry, Color color)
{
    entry[0] = color.r;
    entry[1] = color.g;
    entry[2] = color.b;
    entry[3] = 1;
}

/// 1 from `low` to `high`, fading to 0 within `fade` on either side.
float rangeWeight(float value, float low, float high, float fade)
{
    return smoothStep(low - fade, low, value) * (1 - smoothStep(high, high + fade, value));
}

/// How much of a shift a colour gets. Greys have no hue and get none.
float selectionWeight(const KRColorShift& shift, KXRawHSV color)
{
    const float center = KXRawHSV::fromRGB({shift.selectedRed, shift.selectedGreen, shift.selectedBlue}).hue;
    // Uneven limits move the middle: -10 and 30 degrees select 20 degrees on either side of a
    // point 10 above the centre.
    const float middle = center + (shift.hueAngleNegative + shift.hueAnglePositive) / 2;
    const float halfWidth = (shift.hueAnglePositive - shift.hueAngleNegative) / 2;
    const float hueFade = mix(4, 44, unit(shift.smoothness));
    const float saturationFade = mix(0.05f, 0.3f, unit(shift.smoothness));
    // The remainder takes the short way round the hue circle: hue 350 lies -20 degrees from a
    // middle of 10, not 340.
    return rangeWeight(std::remainder(color.hue - middle, 360.0f), -halfWidth, halfWidth, hueFade)
         * rangeWeight(color.saturation, shift.saturationRangeNegative, shift.saturationRangePositive, saturationFade)
         * smoothStep(0, 0.08f, color.saturation);
}

KXRawHSV shifted(KXRawHSV color, const KRColorShift& shift, float weight)
{
    constexpr float kDegreesAtFullShift = 60;
    const float saturation = weight * shift.saturationShift / 100;
    color.hue -= weight * shift.hueShift / 100 * kDegreesAtFullShift;
    // An increase shrinks as saturation nears 1, so it can't overshoot: a full shift takes 0.5 to
    // 0.75 and leaves 1 as it is. A decrease is proportional.
    color.saturation = unit(color.saturation * (1 + saturation * (saturation > 0 ? 1 - color.saturation : 1)));

    // Lightening raises the value and pales the colour, so that one at full value still gets lighter.
    const float lightness = weight * shift.valueShift / 100;
    if (lightness > 0) {
        // The power keeps 0 and 1 in place and lifts what lies between: at full lightening 0.25
        // becomes 0.5.
        color.value = std::pow(unit(color.value), 1 - lightness / 2);
        color.saturation *= 1 - lightness * 0.3f;
    } else {
        color.value *= 1 + lightness * 0.6f;
    }
    return color;
}

} // namespace

int KXRaw3DLut::loadDefaultCube(QByteArray& bytes)
{
    // The text is built on the first call and kept for later ones. Red varies fastest here, as
    // CUBE files have it, which is the reverse of the order in memory.
    static const QByteArray text = [] {
        QList<QByteArray> levels;
        for (int index = 0; index < kDefaultDimension; ++index)
            levels.append(QByteArray::number(double(index) / (kDefaultDimension - 1)));
        QByteArray lines = "LUT_3D_SIZE " + QByteArray::number(kDefaultDimension) + '\n';
        for (const QByteArray& blue : levels) {
            for (const QByteArray& green : levels) {
                for (const QByteArray& red : levels)
                    lines += red + ' ' + green + ' ' + blue + '\n';
            }
        }
        return lines;
    }();
    bytes = text;
    return kKXNoError;
}

const float* KXRaw3DLut::data() const
{
    return mEntries.empty() ? mWrapped : mEntries.data();
}

size_t KXRaw3DLut::byteCount() const
{
    return size_t(mDimension) * mDimension * mDimension * kFloatsPerEntry * sizeof(float);
}

void KXRaw3DLut::fill(int dimension, const std::function<Color(Color)>& function)
{
    // Drops the old entries and sets the dimension, which `byteCount` reads on the next line. The
    // old table is gone before `function` first runs, so `function` must not look anything up in
    // this same table.
    wrap(nullptr, dimension);
    mEntries.resize(byteCount() / sizeof(float));
    // 33 points span 32 steps, so index 16 stands for 0.5. The lower bound of 1 avoids a division
    // by zero for a table of one point.
    const float last = float(std::max(dimension - 1, 1));
    float* entry = mEntries.data();
    for (int red = 0; red < dimension; ++red) {
        for (int green = 0; green < dimension; ++green) {
            for (int blue = 0; blue < dimension; ++blue, entry += kFloatsPerEntry)
                storeEntry(entry, function({red / last, green / last, blue / last}));
        }
    }
}

void KXRaw3DLut::wrap(const float* entries, int dimension)
{
    mEntries.clear();
    // Without this, `reset` would bring back entries of the table that was replaced.
    mUnmodified.clear();
    mWrapped = entries;
    mDimension = dimension;
}

void KXRaw3DLut::interpolate(float* point, float scale) const
{
    const float* entry = data();
    if (!entry || mDimension < 1)
        return;

    ptrdiff_t steps[3];
    float weights[3];
    ptrdiff_t stride = kFloatsPerEntry;
    // Goes from blue, whose neighbours lie 4 floats apart, to red. In a table of 33 the strides
    // are 4, 132 and 4356. Each axis moves `entry` to the lower corner of the cell that holds the
    // point.
    for (int axis = 2; axis >= 0; --axis, stride *= mDimension) {
        const float position = limit(point[axis], 0, float(mDimension - 1));
        const int index = int(position);
        entry += index * stride;
        // At the last lattice point there is no neighbour to read, so the step is 0 and the entry
        // is mixed with itself. The limit above makes points outside the table take the colour of
        // its edge.
        steps[axis] = index + 1 < mDimension ? stride : 0;
        weights[axis] = position - float(index);
    }
    const auto alongBlue = [&](const float* at) { return mix(load(at, 0), load(at + steps[2], 0), weights[2]); };
    const auto alongGreen = [&](const float* at) { return mix(alongBlue(at), alongBlue(at + steps[1]), weights[1]); };
    store(point, 0, mix(alongGreen(entry), alongGreen(entry + steps[0]), weights[0]) * scale);
}

Color KXRaw3DLut::map(Color color) const
{
    if (!data())
        return color;
    float point[3];
    store(point, 0, color * float(mDimension - 1));
    interpolate(point, 1);
    return load(point, 0);
}

bool KXRaw3DLut::reset()
{
    // Emptying the copy makes the next modification take a fresh one.
    if (!mUnmodified.empty())
        mEntries = std::exchange(mUnmodified, {});
    return !mEntries.empty();
}

bool KXRaw3DLut::modify(const std::function<Color(Color)>& change)
{
    // Only the first modification takes the copy. Later ones work on entries that are already
    // changed, so their effects add up until `reset`.
    if (mUnmodified.empty())
        mUnmodified = mEntries;
    for (size_t index = 0; index < mEntries.size(); index += kFloatsPerEntry)
        storeEntry(&mEntries[index], change(load(&mEntries[index], 0)));
    return !mEntries.empty();
}

bool KXRaw3DLut::updateModifies(const QList<KRColorShift*>& shifts)
{
    return modify([&](Color color) {
        // Every shift selects by the original colour, so that one doesn't move colours into the reach of the next.
        const KXRawHSV original = KXRawHSV::fromRGB(color);
        KXRawHSV result = original;
        float shownWeight = 1;
        // A null shift is skipped but still counts, so that `mShownShiftIndex` refers to positions
        // in the caller's list.
        for (int index = 0; index < shifts.size(); ++index) {
            if (!shifts[index])
                continue;
            const float weight = selectionWeight(*shifts[index], original);
            result = shifted(result, *shifts[index], weight);
            if (mShowColorShift && index == mShownShiftIndex)
                shownWeight = weight;
        }
        const Color changed = result.toRGB();
        // With nothing shown the weight stays 1 and the colour passes unchanged. Otherwise it
        // fades to its own luma as the shown shift's weight falls to 0.
        return mix(gray((kRGBToYCbCr * changed).r), changed, shownWeight);
    });
}
