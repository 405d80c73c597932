#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXRemoveBlemishesAmount = CFSTR("RemoveBlemishesAmount");

/// Removes small dark spots: where a pixel is darker than a wide blur of its surroundings, it takes that blur, carrying
/// its own fine texture (its luma against a narrow blur's). The blurs' radii follow the face width; `outputImage`
/// makes them as inputs 1 (wide) and 2 (narrow).
class KXCoreFilterRemoveBlemishes final : public KXCoreFilterOf<KXCoreFilterRemoveBlemishes> {
public:
    static const KXFilterDefinition kDefinition;

    float amount() const { return paramFloat(kKXRemoveBlemishesAmount); }
    void setAmount(float amount) { setParamFloat(kKXRemoveBlemishesAmount, amount); }
    /// In image pixels.
    int faceWidth() const { return int(mFaceWidth); }
    void setFaceWidth(float width) { mFaceWidth = width; }

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int inputImageCountForRender(KXGPUDeviceType) const override { return 3; }
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    float mFaceWidth = 0;
};
