/*
 * Keeps four tone curves in slots numbered like the channels, moves them in and out of an archive
 * dictionary and samples them into tables. Loading puts new objects into the slots, while a reset
 * keeps the objects and changes them in place. The table functions are static and work on the
 * curves passed in, so a bundle can mix held curves with one that isn't in a slot. They build on
 * getCurveData, which fixes direction and length.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCurvesData.h"

#include "Platform/Core/KXDictionary.h"
#include "Platform/Effects/KXEffectsCurves.h"

#include <algorithm>

// Position i is both the key and the slot in mCurves: saving and loading walk the two with one
// index, so a new order would swap the channels of existing archives.
const std::array<CFStringRef, 4> KXCoreStackBundleCurvesData::kCurvesChannelKeys {
    CFSTR("curves_rgb_channel"), CFSTR("curves_red_channel"), CFSTR("curves_green_channel"),
    CFSTR("curves_blue_channel")};

KXSharedPtrCpp<KXBezierCurve> KXCoreStackBundleCurvesData::newCurve()
{
    // Fresh slots, loaded curves and the reference in areDefaultCurves all start here. With
    // different arguments in one place an untouched curve would no longer count as default.
    return KXMakeShared<KXBezierCurve>(0, 210, 11);
}

KXCoreStackBundleCurvesData::KXCoreStackBundleCurvesData(KXCoreStackBundle* owner)
    : mOwner(owner)
{
    for (auto& curve : mCurves)
        curve = newCurve();
    mChannel = 0;
}

KXCoreStackBundleCurvesData::~KXCoreStackBundleCurvesData() = default;

KXBezierCurve* KXCoreStackBundleCurvesData::getCurve(KXBezierCurveType type) const
{
    // Checked before the cast, which would turn -1 into a huge index.
    return type >= 0 && type < 4 ? mCurves[size_t(type)].get() : nullptr;
}

void KXCoreStackBundleCurvesData::setCurve(KXBezierCurveType type, KXBezierCurve* curve)
{
    if (type >= 0 && type < 4)
        mCurves[size_t(type)] = KXRetain(curve);
}

bool KXCoreStackBundleCurvesData::areCurvesEqual(const KXBezierCurve* a, const KXBezierCurve* b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

bool KXCoreStackBundleCurvesData::curvesEqual(const KXCoreStackBundleCurvesData& other) const
{
    for (size_t i = 0; i < mCurves.size(); ++i) {
        if (!areCurvesEqual(mCurves[i].get(), other.mCurves[i].get()))
            return false;
    }
    return true;
}

bool KXCoreStackBundleCurvesData::areDefaultCurves(const std::vector<KXBezierCurve*>& curves)
{
    const KXSharedPtrCpp<KXBezierCurve> fresh = newCurve();
    return std::ranges::all_of(curves, [&](const KXBezierCurve* curve) { return !curve || *curve == *fresh; });
}

KXBezierCurve* KXCoreStackBundleCurvesData::curveCreateFromData(CFDictionaryRef data)
{
    if (!data)
        return nullptr;
    KXSharedPtrCpp<KXBezierCurve> curve = newCurve();
    curve->initWithPresetData(data);
    // Gives up the local reference, so the caller must adopt the pointer, as loadInfo does.
    return curve.detach();
}

int KXCoreStackBundleCurvesData::createInfo(IKXCoreStackCreateArchiveDelegate*, CFMutableDictionaryRef info) const
{
    info->set(kChannelKey, int32_t(mChannel));
    for (size_t i = 0; i < kCurvesChannelKeys.size(); ++i) {
        // An empty slot writes no key, and loadInfo later fills it with a default curve. The copy
        // keeps later edits of the curve out of the dictionary.
        if (mCurves[i])
            info->set(kCurvesChannelKeys[i], mCurves[i]->presetData()->copy().get());
    }
    return 0;
}

int KXCoreStackBundleCurvesData::loadInfo(CFDictionaryRef info)
{
    mChannel = info->get<int32_t>(kChannelKey);
    for (size_t i = 0; i < kCurvesChannelKeys.size(); ++i) {
        // A slot without a dictionary keeps a default curve: the tables need all four.
        const KXSharedPtrCpp<KXBezierCurve> curve
            = KXAdopt(curveCreateFromData(KXUtilsCFDictionaryGetCFDictionary(info, kCurvesChannelKeys[i])));
        // The slot takes its own reference, so the temporary default curve outlives this
        // statement.
        setCurve(KXBezierCurveType(i), curve ? curve.get() : newCurve().get());
    }
    return 0;
}

int KXCoreStackBundleCurvesData::reset()
{
    mChannel = 0;
    for (auto& curve : mCurves) {
        if (curve)
            curve->reset();
    }
    return 0;
}

void KXCoreStackBundleCurvesData::getCurveData(const KXBezierCurve* curve, Table& table)
{
    std::vector<float> samples;
    curve->getSamples(samples);
    const int count = int(samples.size());
    // The work buffer has the table's size: a curve of more samples doesn't fit it and is refused, the table left as
    // it is.
    if (count > kTableSize)
        return;
    std::array<float, kTableSize> buffer {};
    // Samples count downwards, so each is turned over: 0.2 becomes 0.8.
    for (int i = 0; i < count; ++i)
        buffer[size_t(i)] = 1.0f - samples[size_t(i)];
    // Brings the count to the table's size: 128 samples, for instance, are spread over 256
    // entries.
    KXEffectsResizeCurve(count, buffer.data(), kTableSize, table.data());
}

void KXCoreStackBundleCurvesData::getRGBCurvesData(const std::vector<KXBezierCurve*>& curves, Table3& table)
{
    for (size_t k = 0; k < 3; ++k) {
        Table column;
        getCurveData(curves[k], column);
        // Tables are stored by entry, not by channel: table[i] holds the values of the three
        // curves at i.
        for (int i = 0; i < kTableSize; ++i)
            table[size_t(i)][k] = column[size_t(i)];
    }
}

void KXCoreStackBundleCurvesData::getCombinedCurvesData(const std::vector<KXBezierCurve*>& curves, Table3& table)
{
    Table master;
    // Sampled once, as the same master goes into all three columns.
    getCurveData(curves[3], master);
    for (size_t k = 0; k < 3; ++k) {
        Table channel, result;
        getCurveData(curves[k], channel);
        KXEffectsConcatCurves(1, master.data(), channel.data(), result.data());
        for (int i = 0; i < kTableSize; ++i)
            table[size_t(i)][k] = result[size_t(i)];
    }
}
