#pragma once

#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterAdjustmentRaw.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"

#include <span>
#include <vector>

class KXCoreFilterRAWColorAdv;

/// The relative form of a local RAW adjustment. It doesn't develop the photo again: it takes the developed picture
/// beneath it back to the camera's light with the inverse of the develop's colour matrix and white balance, and
/// develops it again in one pass with gains: the quotients of the tone tables and curves of two proxy builders, its
/// own develop stage's, which has the adjustment's amounts, and a base develop stage's, which has none. Where the
/// amounts are 0 the gains are 1 and the picture passes unchanged.
///
/// Inputs: 0 the picture beneath, set by the bundle; 1 to 7 the develop's maps, its colour stage output and the gain
/// tables, set by `outputImage`. Renders read snapshots of both builders taken by `outputImage`.
class KXCoreFilterAdjustmentNew final : public KXCoreFilterOf<KXCoreFilterAdjustmentNew, KXCoreFilterAdjustmentRaw> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterAdjustmentNew();
    ~KXCoreFilterAdjustmentNew() override;

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    CFMutableDictionaryPtr attributes() const override;
    std::string description() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    KXCoreImageDesc outputImageDesc() const override;
    float cpuScale() const override { return 32; }
    int updateShaderVariables(KXGPUShaderVariables* variables) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    void purgeSnapShotRawResources() override;
    void setParentRawFilter(KXCoreFilterRAWDecodeStage2* parent) override;

    /// The adjustment has no brightness.
    float brightness() const { return 0; }
    /// RGB taken back through the develop's tables, and the opacity with which it is laid on.
    _KXVec4F effectivePaintColor() const { return mPaintColor; }
    /// Whether the paint takes the picture's luma, as the colour blend does.
    bool paintsColorOnly() const { return mPaintColor.w > 0 && paintModeIsColor(paintMode()); }

protected:
    void setBaseRawFilter(KXCoreFilterRAWDecodeStage2* filter);
    const KXKernel* vertexKernel() const override { return kDefinition.vertex; }
    /// The rectangle of a map under `rect`, without the kernel's reach.
    _KXRectF inputRectForOutput(int index, _KXRectF rect) const override;

private:
    friend struct KXCoreFilterAdjustmentNewTestAccess;

    /// own ÷ base, entry by entry; 1 where the base has nothing, so that no table holds an infinite gain.
    static std::vector<float> quotient(std::span<const float> own, std::span<const float> base);
    /// The adjugate over the determinant; the identity for a singular matrix, which leaves the colours as they come.
    static KXRawMatrix inverseOf(const KXRawMatrix& m);

    _KXRectF mapRectForOutput(int index, _KXRectF rect) const;

    // The steps of outputImage.
    /// Finds the develop's colour stage below the picture beneath, and takes its maps and output as inputs. False when
    /// a picture on the way has no filter.
    bool findColorStage(KXSharedPtrCpp<KXCoreFilter>& colorStage);
    /// Develops the photo as the parent does, without this adjustment; its colour stage, or null when it gives none.
    const KXCoreFilterRAWColorAdv* developBase(KXCoreFilterRAWDecodeStage2& parent, const KXCoreFilter* colorStage);
    /// Sets this adjustment's settings, relative ones, on the own develop, and gives its forward tone table.
    std::vector<float> developOwn(KXCoreFilterRAWDecodeStage2& own, const KXCoreFilterRAWDecodeStage2& parent);
    /// The tables that take the base develop's tones to the own one's, and what undoes the base's colour.
    void setToneTables(const KXCoreFilterRAWColorAdv& baseColor, const std::vector<float>& ownForward);
    /// The paint colour taken back through the parent's tables.
    void updateEffectivePaintColor(const KXCoreFilterRAWDecodeStage2& parent);
    /// Film grain for a positive noise, smoothing for a negative one.
    KXSharedPtrCpp<KXCoreImage> withNoise(KXSharedPtrCpp<KXCoreImage> out) const;

    // The steps of applyToCPUImage.
    struct CPUTone;
    /// Takes what the CPU path develops each pixel with from the two develops' snapshots and the gain table.
    int prepareCPUTone(float maximum, CPUTone& tone) const;

    KXSharedPtrCpp<KXCoreFilterRAWDecodeStage2> mBaseRawFilter;
    KXRawMatrix mInverseMatrix = kKXRawIdentityMatrix;
    _KXVec4F mPaintColor {0, 0, 0, 0};
    float mForwardGamma = 1;
    KXRawProxyBuilder::Snapshot mOwnProxy;
    KXRawProxyBuilder::Snapshot mBaseProxy;
};
