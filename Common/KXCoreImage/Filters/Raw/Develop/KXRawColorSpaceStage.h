#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Rawlix/KXDocRawData.h"

/// What the two stages between a photo's camera space and sRGB share: the photo's raw-data handle and the tone-curve
/// switch. Without a handle a stage leaves its input as it is. Neither has parameters.
template <class Derived>
class KXRawColorSpaceStage : public KXCoreFilterOf<Derived> {
public:
    /// Borrowed.
    __KXDocRawData* rawDataRef() const { return mRawData.get(); }
    void setRawDataRef(__KXDocRawData* handle) { mRawData = KXDocRawDataPtr::retain(handle); }
    bool toneCurve() const { return mToneCurve; }
    void setToneCurve(bool apply) { mToneCurve = apply; }

    void copy(const KXCoreFilter* from) override
    {
        if (const Derived* source = this->copyBase(from)) {
            mRawData = source->mRawData;
            mToneCurve = source->mToneCurve;
        }
    }

    KXSharedPtrCpp<KXCoreImage> outputImage() override
    {
        if (!mRawData)
            return this->inputImageAtIndexShared(0);
        return KXCoreFilter::outputImage();
    }

    std::string description() const override { return {}; }

    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override
    {
        KX_TRY(KXCoreFilter::setSamplerAttributesForIndex(index, sampler));
        sampler->addressModeU = sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
        return kKXNoError;
    }

protected:
    KXRawColorSpaceStage() = default;

private:
    KXDocRawDataPtr mRawData;
    bool mToneCurve = true;
};
