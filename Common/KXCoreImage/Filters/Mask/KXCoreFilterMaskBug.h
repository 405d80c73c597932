#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Mask/TelarBugModel.h"

inline constexpr CFStringRef kKXMaskBugSelected = CFSTR("MaskBugSelected");

/// Multiplies every channel of its input by the mask of a gradient mask model, laid out over `extent` (at 100 %). The
/// filter shares the model with its caller, so later edits show in the next output; an output image holds a copy of
/// its own. Its archive is its parameters with the model's dictionary keys beside them.
class KXCoreFilterMaskBug final : public KXCoreFilterOf<KXCoreFilterMaskBug> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterMaskBug();

    __KXPreviewBugModel* bugModel() const { return mModel.get(); }
    void setBugModel(__KXPreviewBugModel* model) { mModel = KXRetain(model); }
    _KXRectF extent() const { return mExtent; }
    void setExtent(_KXRectF extent) { mExtent = extent; }
    /// Whether the user interface shows it as the selected one; rendering ignores it.
    bool selected() const { return paramBool(kKXMaskBugSelected); }
    void setSelected(bool selected) { setParamBool(kKXMaskBugSelected, selected); }

    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    int createInfo(CFMutableDictionaryPtr& info) const override;
    int loadInfo(CFDictionaryRef info) override;
    /// Fails without a model.
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    const char* missingData() const override { return mModel ? nullptr : "a gradient model"; }

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// The model's record, laid out over the extent at the render scale.
    KXBugModelUniforms renderUniforms() const;

    _KXRectF mExtent {};
    KXSharedPtrCpp<TelarBugModel> mModel;
};
