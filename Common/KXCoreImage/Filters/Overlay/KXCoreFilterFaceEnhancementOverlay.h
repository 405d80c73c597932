#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include <utility>
#include <vector>

/// Frames the faces that portrait tools found over the canvas: a soft rule round each face's rectangle, green for the
/// faces that are enhanced and grey for the others. The faces reach the kernel as a table image, input 1.
class KXCoreFilterFaceEnhancementOverlay final : public KXCoreFilterOf<KXCoreFilterFaceEnhancementOverlay> {
public:
    static const KXFilterDefinition kDefinition;
    using FaceList = std::vector<std::pair<_KXRectF, bool>>;

    /// The rectangles in drawing-space pixels, each with whether it is enhanced; rebuilds the table.
    void setFaceEnhancements(const FaceList& faces);
    const FaceList& faceEnhancements() const { return mFaces; }
    float devicePixelRatio() const { return mDevicePixelRatio; }
    void setDevicePixelRatio(float ratio) { mDevicePixelRatio = ratio; }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    /// Reads the faces from the list, not the table.
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    FaceList mFaces;
    float mDevicePixelRatio = 1;
};
