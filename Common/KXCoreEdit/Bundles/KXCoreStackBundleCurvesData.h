#pragma once

#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Effects/KXBezierCurve.h"
#include "Platform/Foundation/CFDictionary.h"

#include <array>
#include <vector>

class KXCoreStackBundle;
class KXCoreStackBundleInfo;
class IKXCoreStackCreateArchiveDelegate;

/// Which tone curve: 0 the master (all colours), 1 red, 2 green, 3 blue; any other value names none.
using KXBezierCurveType = int32_t;

/// Four tone curves, the master and one per colour, and the channel being edited, for bundles whose filters take
/// curve tables. It archives them into its owner's dictionary, compares them and turns them into 256-entry tables.
/// A slot that an archive leaves out keeps a default curve, so that the tables always have four curves.
class KXCoreStackBundleCurvesData {
public:
    /// The archive keys in the order master, red, green, blue.
    static const std::array<CFStringRef, 4> kCurvesChannelKeys;
    static constexpr CFStringRef kChannelKey = CFSTR("curves_channel");
    static constexpr int kTableSize = 256;
    using Table = std::array<float, kTableSize>;
    using Table3 = std::array<std::array<float, 3>, kTableSize>;

    explicit KXCoreStackBundleCurvesData(KXCoreStackBundle* owner = nullptr);
    virtual ~KXCoreStackBundleCurvesData();

    KXCoreStackBundle* owner() const { return mOwner; }
    KXBezierCurveType channel() const { return mChannel; }
    void setChannel(KXBezierCurveType channel) { mChannel = channel; }
    KXBezierCurve* rgbCurve() const { return mCurves[0].get(); }
    KXBezierCurve* redCurve() const { return mCurves[1].get(); }
    KXBezierCurve* greenCurve() const { return mCurves[2].get(); }
    KXBezierCurve* blueCurve() const { return mCurves[3].get(); }
    /// Borrowed; null for a type outside 0 to 3.
    KXBezierCurve* getCurve(KXBezierCurveType type) const;
    /// A type outside 0 to 3 changes nothing.
    void setCurve(KXBezierCurveType type, KXBezierCurve* curve);
    static bool areCurvesEqual(const KXBezierCurve* a, const KXBezierCurve* b);
    /// Whether the four curves equal the other holder's.
    bool curvesEqual(const KXCoreStackBundleCurvesData& other) const;
    /// Whether each curve given is as a new one is (null counts as new): the curves change nothing.
    static bool areDefaultCurves(const std::vector<KXBezierCurve*>& curves);

    /// The caller owns it; null for a null dictionary.
    static KXBezierCurve* curveCreateFromData(CFDictionaryRef data);
    /// The curve's samples turned the right way up and resampled to 256 entries, from any number of samples.
    static void getCurveData(const KXBezierCurve* curve, Table& table);
    /// Column k is the table of curves[k], for k of 0 to 2.
    static void getRGBCurvesData(const std::vector<KXBezierCurve*>& curves, Table3& table);
    /// Column k is curves[k] (red, green, blue) composed with the master curves[3].
    static void getCombinedCurvesData(const std::vector<KXBezierCurve*>& curves, Table3& table);

protected:
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryRef info) const;
    int createInfoUndo(CFMutableDictionaryRef info) const { return createInfo(nullptr, info); }
    /// Replaces the four curve objects with new ones from the archive.
    int loadInfo(CFDictionaryRef info);
    int reloadInfo(CFDictionaryRef info) { return loadInfo(info); }
    /// Channel 0, and each curve reset in place.
    int reset();
    int initWithBundleInfo(KXCoreStackBundleInfo*) { return 0; }

private:
    static KXSharedPtrCpp<KXBezierCurve> newCurve();

    KXCoreStackBundle* mOwner;
    KXBezierCurveType mChannel = -1;
    std::array<KXSharedPtrCpp<KXBezierCurve>, 4> mCurves;
};
