#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAW.h"
#include "Platform/Rawlix/KXDocRawData.h"

class KXCoreFilterRAWDecodeStage2;

inline constexpr CFStringRef kKXAdjustmentRawExposure = CFSTR("AdjustmentRawExposure");
inline constexpr CFStringRef kKXAdjustmentRawContrast = CFSTR("AdjustmentRawContrast");
inline constexpr CFStringRef kKXAdjustmentRawShadows = CFSTR("AdjustmentRawShadows");
inline constexpr CFStringRef kKXAdjustmentRawHilites = CFSTR("AdjustmentRawHilites");
inline constexpr CFStringRef kKXAdjustmentRawMidtones = CFSTR("AdjustmentRawMidtones");
inline constexpr CFStringRef kKXAdjustmentRawWhites = CFSTR("AdjustmentRawWhites");
inline constexpr CFStringRef kKXAdjustmentRawBlacks = CFSTR("AdjustmentRawBlacks");
inline constexpr CFStringRef kKXAdjustmentRawDehaze = CFSTR("AdjustmentRawDehaze");
inline constexpr CFStringRef kKXAdjustmentRawStructure = CFSTR("AdjustmentRawStructure");
inline constexpr CFStringRef kKXAdjustmentRawTemp = CFSTR("AdjustmentRawTemp");
inline constexpr CFStringRef kKXAdjustmentRawTint = CFSTR("AdjustmentRawTint");
inline constexpr CFStringRef kKXAdjustmentRawSaturation = CFSTR("AdjustmentRawSaturation");
inline constexpr CFStringRef kKXAdjustmentRawVibrance = CFSTR("AdjustmentRawVibrance");
inline constexpr CFStringRef kKXAdjustmentRawPaintOpacity = CFSTR("AdjustmentRawPaintOpacity");
inline constexpr CFStringRef kKXAdjustmentRawPaintColor = CFSTR("AdjustmentRawPaintColor");
inline constexpr CFStringRef kKXAdjustmentRawPaintMode = CFSTR("AdjustmentRawPaintMode");
inline constexpr CFStringRef kKXAdjustmentRawNoise = CFSTR("AdjustmentRawNoise");

/// A local RAW adjustment: the photo developed again with the adjustment's amounts added to its develop settings, for
/// the adjustment's bundle to blend through its mask. It develops its own copy of the photo's RAW data with a develop
/// stage of its own, which takes every setting of the photo's develop stage (the parent).
///
/// Used on the thread that builds the image graph. A copy shares the develop stage and enhancers with its original,
/// so the two must not build outputs at the same time.
class KXCoreFilterAdjustmentRaw : public KXCoreFilterOf<KXCoreFilterAdjustmentRaw, KXCoreFilterRAW> {
public:
    static const KXFilterDefinition kDefinition;

    ~KXCoreFilterAdjustmentRaw() override;

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    CFMutableDictionaryPtr attributes() const override;
    std::string description() const override;

    /// Drops the develop stages and enhancers, the parents' too.
    virtual void purgeSnapShotRawResources();
    virtual void setParentRawFilter(KXCoreFilterRAWDecodeStage2* parent);
    void setParentColorEnhancerFilter(KXCoreFilter* parent) { mParentColorEnhancer = KXRetain(parent); }

    void setRawData(__KXDocRawData* handle);
    __KXDocRawData* rawData() const;
    void setChromaImage(KXCoreImage* image) { setRawFilterInput(0, image); }
    void setMapImage(KXCoreImage* image) { setRawFilterInput(1, image); }
    void setEdgeMapImage(KXCoreImage* image) { setRawFilterInput(2, image); }
    void setHRMapImage(KXCoreImage* image) { setRawFilterInput(3, image); }

    float exposure() const { return paramFloat(kKXAdjustmentRawExposure); }
    void setExposure(float value) { setParamFloat(kKXAdjustmentRawExposure, value); }
    float contrast() const { return paramFloat(kKXAdjustmentRawContrast); }
    void setContrast(float value) { setParamFloat(kKXAdjustmentRawContrast, value); }
    float shadows() const { return paramFloat(kKXAdjustmentRawShadows); }
    void setShadows(float value) { setParamFloat(kKXAdjustmentRawShadows, value); }
    float hilites() const { return paramFloat(kKXAdjustmentRawHilites); }
    void setHilites(float value) { setParamFloat(kKXAdjustmentRawHilites, value); }
    float midtones() const { return paramFloat(kKXAdjustmentRawMidtones); }
    void setMidtones(float value) { setParamFloat(kKXAdjustmentRawMidtones, value); }
    float whites() const { return paramFloat(kKXAdjustmentRawWhites); }
    void setWhites(float value) { setParamFloat(kKXAdjustmentRawWhites, value); }
    float blacks() const { return paramFloat(kKXAdjustmentRawBlacks); }
    void setBlacks(float value) { setParamFloat(kKXAdjustmentRawBlacks, value); }
    float dehaze() const { return paramFloat(kKXAdjustmentRawDehaze); }
    void setDehaze(float value) { setParamFloat(kKXAdjustmentRawDehaze, value); }
    float structure() const { return paramFloat(kKXAdjustmentRawStructure); }
    void setStructure(float value) { setParamFloat(kKXAdjustmentRawStructure, value); }
    float temp() const { return paramFloat(kKXAdjustmentRawTemp); }
    void setTemp(float value) { setParamFloat(kKXAdjustmentRawTemp, value); }
    float tint() const { return paramFloat(kKXAdjustmentRawTint); }
    void setTint(float value) { setParamFloat(kKXAdjustmentRawTint, value); }
    float saturation() const { return paramFloat(kKXAdjustmentRawSaturation); }
    void setSaturation(float value) { setParamFloat(kKXAdjustmentRawSaturation, value); }
    float vibrance() const { return paramFloat(kKXAdjustmentRawVibrance); }
    void setVibrance(float value) { setParamFloat(kKXAdjustmentRawVibrance, value); }
    float paintOpacity() const { return paramFloat(kKXAdjustmentRawPaintOpacity); }
    void setPaintOpacity(float value) { setParamFloat(kKXAdjustmentRawPaintOpacity, value); }
    _KXVec3F paintColor() const { return paramKXVec3F(kKXAdjustmentRawPaintColor); }
    void setPaintColor(_KXVec3F color) { setParamKXVec3F(kKXAdjustmentRawPaintColor, color); }
    int paintMode() const { return paramInt(kKXAdjustmentRawPaintMode); }
    void setPaintMode(int mode) { setParamInt(kKXAdjustmentRawPaintMode, mode); }
    float noise() const { return paramFloat(kKXAdjustmentRawNoise); }
    void setNoise(float value) { setParamFloat(kKXAdjustmentRawNoise, value); }

    /// From `value` towards the end of its range by `percent`, which runs from -1 (`minimum`) to 1 (`maximum`).
    static float calcPercentValue(float value, float minimum, float maximum, float percent);
    /// How much of the paint a paint mode lays on: all of it, or half in the third mode. A mode from stored settings
    /// that has no meaning paints nothing.
    static float paintModeToPaintOpacity(int mode);
    /// Whether the paint mode keeps the picture's luma and takes only the paint's colour.
    static bool paintModeIsColor(int mode);

protected:
    void setRawFilter(KXCoreFilterRAWDecodeStage2* filter);
    void setColorEnhancerFilter(KXCoreFilter* filter) { mColorEnhancer = KXRetain(filter); }
    void setToneEnhancerFilter(KXCoreFilter* filter) { mToneEnhancer = KXRetain(filter); }
    int makeRawFilter(KXCoreFilterRAWDecodeStage2*& filter);
    /// The enhancers are the tone filters' own, which this library doesn't have yet.
    int makeColorEnhancerFilter(KXCoreFilter*& filter);
    int makeToneEnhancerFilter(KXCoreFilter*& filter);
    /// Takes every develop setting of the parent but the ones that the adjustment changes.
    int setupRawFilter(const KXCoreFilterRAWDecodeStage2* parent, KXCoreFilterRAWDecodeStage2* own) const;
    int setupColorEnhancerFilter(const KXCoreFilter* parent, KXCoreFilter* own) const;

    KXCoreFilterRAWDecodeStage2* parentRawFilter() const { return mParentRawFilter.get(); }
    KXCoreFilterRAWDecodeStage2* rawFilter() const { return mRawFilter.get(); }

private:
    void setRawFilterInput(int index, KXCoreImage* image);

    KXSharedPtrCpp<KXCoreFilterRAWDecodeStage2> mParentRawFilter;
    KXSharedPtrCpp<KXCoreFilter> mParentColorEnhancer;
    KXSharedPtrCpp<KXCoreFilterRAWDecodeStage2> mRawFilter;
    KXSharedPtrCpp<KXCoreFilter> mColorEnhancer;
    KXSharedPtrCpp<KXCoreFilter> mToneEnhancer;
};
