#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase.h"

class KXCoreFilterRAWDecodeStage1;
class KXCoreFilterRAWDecodeStage2;
struct __KXProduct;

/// A whole RAW development in one filter, over the product's sample RAW file, with twelve tone and colour settings:
/// it decodes the sample once per process and runs a first and a develop stage over it. It needs no document.
class KXCoreFilterRAWDecode final : public KXCoreFilterOf<KXCoreFilterRAWDecode, KXCoreFilterRAWBase> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterRAWDecode();
    ~KXCoreFilterRAWDecode() override;
    void copy(const KXCoreFilter* from) override;

    /// Sets up the develop stage's camera-profile folders; called once at start-up.
    static int initialize(__KXProduct* product);

    /// Null when the sample can't be decoded.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    bool needsInputImage() const override { return false; }

    float exposure() const;
    void setExposure(float value);
    float contrast() const;
    void setContrast(float value);
    float brightness() const;
    void setBrightness(float value);
    float shadows() const;
    void setShadows(float value);
    float hilites() const;
    void setHilites(float value);
    float whites() const;
    void setWhites(float value);
    float blacks() const;
    void setBlacks(float value);
    float dehaze() const;
    void setDehaze(float value);
    float structure() const;
    void setStructure(float value);
    float temp() const;
    void setTemp(float value);
    float tint() const;
    void setTint(float value);
    float saturation() const;
    void setSaturation(float value);

private:
    KXSharedPtrCpp<KXCoreFilterRAWDecodeStage1> mStage1;
    KXSharedPtrCpp<KXCoreFilterRAWDecodeStage2> mStage2;
};
