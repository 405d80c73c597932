#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXRaw3DLut;

/// What the filters that recolour through a 3-D colour table share: the table, its image (input 1 of a node), the
/// kernels, the samplers and the CPU lookup. A table has `dimension`³ entries of four floats, blue varying fastest;
/// as a 3-D texture, x is the blue index and z the red one.
///
/// A table never changes once made: copies of the filter share it, and a new one replaces it.
class KXCoreFilterColorLookupBase : public KXCoreFilter {
public:
    /// Sets input 1, the table image.
    void setColorTable(KXCoreImage* table);
    bool hasColorTable() const { return mTableImage != nullptr; }
    int tableDimension() const { return mDimension; }
    /// Null without a table.
    const float* tableEntries() const;

    KXCoreImageDesc outputImageDesc() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

protected:
    KXCoreFilterColorLookupBase() = default;

    /// Replaces the table by a copy of one from the colour engine; with null, or an empty one, there is none.
    void setTable(const KXRaw3DLut* table);
    /// Replaces the table by entries of `dimension`³ entries, shared. Too few bytes for that size give no table.
    void setTableData(CFDataRef entries, int dimension);
    void clearTable();
    /// Shares the table of another filter of the same kind.
    void copyTable(const KXCoreFilterColorLookupBase& other);
    /// Makes the table input 1, or leaves input 0 alone, before a node is made.
    void attachTable();

    /// The tone steps after the lookup; 0 leaves them out.
    virtual float lookupContrast() const { return 0; }
    virtual float lookupSaturation() const { return 0; }

    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;

private:
    KXSharedPtrCpp<KXCoreImage> mTableImage;
    CFDataPtr mTableData;
    int mDimension = 0;
};
