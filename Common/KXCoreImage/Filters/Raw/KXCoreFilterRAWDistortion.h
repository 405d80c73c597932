#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase2.h"

class KXCoreDistort;

/// Corrects the radial distortion of the lens, as the photo's lens record and distortion amount describe it, by
/// resampling each pixel from where the lens drew it. It maps points and rectangles between the uncorrected and the
/// corrected picture. The develop stage also keeps one in stand-alone mode, to bend another image alike.
class KXCoreFilterRAWDistortion final : public KXCoreFilterOf<KXCoreFilterRAWDistortion, KXCoreFilterRAWBase2> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterRAWDistortion();
    ~KXCoreFilterRAWDistortion() override;
    void copy(const KXCoreFilter* from) override;

    bool isStandAloneMode() const { return mStandAlone; }
    void setStandAloneMode(bool standAlone) { mStandAlone = standAlone; }

    /// Builds the model for the photo's lens; null without a proxy builder.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;

    _KXPointF mapPointForward(int index, _KXPointF point) const override;
    _KXPointF mapPointBackward(int index, _KXPointF point) const override;
    int mapPointsForward(int index, int count, _KXPointF* points) const override;
    int mapPointsBackward(int index, int count, _KXPointF* points) const override;
    _KXRectF mapRectBackward(int index, _KXRectF rect) const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override { return mapRectBackward(index, rect); }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    std::string graphvizInfo() const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    KXSharedPtrCpp<KXCoreDistort> mDistort;
    bool mStandAlone = false;
    uint32_t mLensHash = 0;
    float mScale = 1;
    int mModel = 0;
    float mParams[4] {};
    float mCropScale = 1;
};
