#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

/// Takes an ordinary photo's base pixels from the encoding of the process version they were made with to that of
/// another, through a table of the RAW library (input 1).
class KXCoreFilterRAWBasePixelConvert final : public KXCoreFilterOf<KXCoreFilterRAWBasePixelConvert> {
public:
    static const KXFilterDefinition kDefinition;

    void copy(const KXCoreFilter* from) override;

    /// Builds the table; false, changing nothing, when the versions agree or the table can't be made.
    bool setProcessVersions(int from, int to);
    int fromVersion() const { return mFrom; }
    int toVersion() const { return mTo; }

    /// The image converted, or the image itself when `convert` is false, the versions agree or no table can be made.
    static KXSharedPtrCpp<KXCoreImage> createConvertedImage(KXCoreImage* image, bool convert, int from, int to);

    KXCoreImageDesc outputImageDesc() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    int mFrom = 0;
    int mTo = 0;
};
