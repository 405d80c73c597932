#pragma once

#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXAIQuickMaskBrushMode = CFSTR("AIQuickMaskBrushMode");
inline constexpr CFStringRef kKXAIQuickMaskExtent = CFSTR("AIQuickMaskExtent");

/// How a selection is painted: white on the selection (in) or black (out).
enum KXBrushMode : uint32_t {
    kKXBrushModePaintIn = 0x7074494E,  ///< 'ptIN'
    kKXBrushModePaintOut = 0x704F5554, ///< 'pOUT'
};

/// Lays a quick mask's segment map over the extent and paints its selection: a 16-bit grey mask (white on the selection
/// with 'ptIN', black with 'pOUT'), or, as an overlay, the selection in blue and the active selection in black over
/// transparency. Map pixels are taken, never blended: each output pixel shows the segment under its centre. Input 0
/// is the map and input 1 the table of selected values, both set by the filter itself. The quick mask and the
/// selections aren't archived.
class KXCoreFilterAIQuickMask final : public KXCoreFilterOf<KXCoreFilterAIQuickMask> {
public:
    static const KXFilterDefinition kDefinition;

    /// Holds a reference to the mask.
    void setAIQuickMask(KXAIQuickMask* mask);
    KXAIQuickMask* aiQuickMask() const { return mAIQuickMask.get(); }
    void setSelection(const KXAIQuickMaskSelection& selection);
    void setSelection(const KXAIQuickMaskSelection& selection, const KXAIQuickMaskSelection& activeSelection);
    const KXAIQuickMaskSelection& selection() const { return mSelection; }
    KXBrushMode brushMode() const { return KXBrushMode(uint32_t(paramInt(kKXAIQuickMaskBrushMode))); }
    void setBrushMode(KXBrushMode mode) { setParam(kKXAIQuickMaskBrushMode, int(mode)); }
    _KXRectF extent() const { return paramKXRectF(kKXAIQuickMaskExtent); }
    void setExtent(_KXRectF extent) { setParam(kKXAIQuickMaskExtent, extent); }
    void setOverlay(bool overlay) { mOverlay = overlay; }
    bool overlay() const { return mOverlay; }
    /// The overlay's colours are fixed.
    void setOverlayColor(_KXVec4F) {}
    int containerRectChanged(_KXRectF&, _KXRectF&) { return kKXNoError; }

    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    KXCoreImageDesc outputImageDesc() const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    /// Fails with kKXErrBadData, as the CPU path does, for a brush mode of neither kind outside the overlay.
    int updateShaderVariables(KXGPUShaderVariables* variables) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF outputExtent() const override { return extent(); }
    void setUniforms(KXFilterUniforms& uniforms) const override;
    void rebuildSelectionTable();
    /// The factor that takes extent coordinates to map pixels.
    float mapScale() const;

    KXSharedPtrCpp<KXAIQuickMask> mAIQuickMask;
    KXAIQuickMaskSelection mSelection;
    KXAIQuickMaskSelection mActiveSelection;
    bool mOverlay = false;
};
