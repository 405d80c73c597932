#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"
#include "Common/KXCoreImage/GPU/KXGPUBlend.h"

/// The blend state of a draw in Direct3D 12 terms, with the colour that the target is cleared to first. Used by the
/// thread that records the draw.
class KXDXBlend final : public KXGPUBlend {
public:
    KXDXBlend();

    void setBlendEnabled(bool enabled) override { mTarget.BlendEnable = enabled; }
    void setColorBlendOp(KXGPUBlendOp op) override { mTarget.BlendOp = blendOp(op); }
    void setColorBlendFactors(KXGPUBlendFactor source, KXGPUBlendFactor destination) override;
    void setAlphaBlendOp(KXGPUBlendOp op) override { mTarget.BlendOpAlpha = blendOp(op); }
    void setAlphaBlendFactors(KXGPUBlendFactor source, KXGPUBlendFactor destination) override;
    void resetColorWriteMask() override { mTarget.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL; }
    void setBlendConstants(float red, float green, float blue, float alpha) override;
    void setLogicOpEnabled(bool enabled) override { mTarget.LogicOpEnable = enabled; }
    void setClearColor(const _KXVec4F& color) override;
    void setClearColor(float red, float green, float blue, float alpha) override;
    const _KXVec4F& clearColor() const override { return mClearColor; }

    /// Empty while blending is off; else the Direct3D values of the state, each after a blank.
    QString key() const override;

    /// Every render target of the description takes the one target state.
    D3D12_BLEND_DESC blendDesc() const;
    const D3D12_RENDER_TARGET_BLEND_DESC& targetBlendDesc() const { return mTarget; }
    bool hasClearColor() const { return mHasClearColor; }
    bool usesBlendFactor() const;
    const float* blendConstants() const { return &mBlendConstants.x; }

    static D3D12_BLEND blendFactor(KXGPUBlendFactor factor);
    static D3D12_BLEND_OP blendOp(KXGPUBlendOp op);

private:
    D3D12_RENDER_TARGET_BLEND_DESC mTarget {};
    _KXVec4F mClearColor {};
    bool mHasClearColor = false;
    _KXVec4F mBlendConstants {};
    bool mHasBlendConstants = false;
};
