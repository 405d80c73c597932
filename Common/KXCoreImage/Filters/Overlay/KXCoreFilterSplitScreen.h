#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXSplitScreenPos = CFSTR("SplitScreenPos");
inline constexpr CFStringRef kKXSplitScreenSeparatorRadius = CFSTR("SplitScreenSeparatorRadius");
inline constexpr CFStringRef kKXSplitScreenROI = CFSTR("SplitScreenROI");

/// Joins two renderings of one photo side by side for a before and after comparison: left of a vertical separator
/// the left image (input 0), from it on the right image (input 1).
class KXCoreFilterSplitScreen final : public KXCoreFilterOf<KXCoreFilterSplitScreen> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterSplitScreen();

    void setLeftInputImage(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    void setRightInputImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    /// The screen rectangle in drawing-space pixels.
    _KXRectF screenROI() const { return paramKXRectF(kKXSplitScreenROI); }
    void setScreenROI(_KXRectF rect) { setParamKXRectF(kKXSplitScreenROI, rect); }
    /// The separator as a fraction of the screen rectangle's width.
    float separatorPosRI() const { return paramFloat(kKXSplitScreenPos); }
    void setSeparatorPosRI(float position) { setParamFloat(kKXSplitScreenPos, position); }
    float separatorRadiusPix() const { return paramFloat(kKXSplitScreenSeparatorRadius); }
    void setSeparatorRadiusPix(float radius) { setParamFloat(kKXSplitScreenSeparatorRadius, radius); }
    float devicePixelRatio() const { return mDevicePixelRatio; }
    void setDevicePixelRatio(float ratio) { mDevicePixelRatio = ratio; }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    std::string graphvizInfo() const override;
    int vertexData(_KXRectF rect, KXGPUVertexData* data) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    /// Where the right picture starts, in image coordinates.
    float separatorX() const;
    void setUniforms(KXFilterUniforms& uniforms) const override;

    float mDevicePixelRatio = 1;
};
