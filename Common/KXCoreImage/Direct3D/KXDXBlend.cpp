/*
 * Translates blend settings into Direct3D 12 values and keeps them in one render target state,
 * mTarget. The setters convert as they store, so key, blendDesc and usesBlendFactor read finished
 * Direct3D values. The blend constants and the clear colour are held beside that state and enter
 * neither the key nor the description.
 */
#include "Common/KXCoreImage/Direct3D/KXDXBlend.h"

#include <array>

namespace {

// Indexed by the numeric value of KXGPUBlendFactor, so the order here must follow that enum. The
// blend factor pair stands twice: indexes 10 and 12 both give D3D12_BLEND_BLEND_FACTOR.
constexpr std::array<D3D12_BLEND, 19> kFactors = {
    D3D12_BLEND_ZERO,           D3D12_BLEND_ONE,
    D3D12_BLEND_SRC_COLOR,      D3D12_BLEND_INV_SRC_COLOR,
    D3D12_BLEND_DEST_COLOR,     D3D12_BLEND_INV_DEST_COLOR,
    D3D12_BLEND_SRC_ALPHA,      D3D12_BLEND_INV_SRC_ALPHA,
    D3D12_BLEND_DEST_ALPHA,     D3D12_BLEND_INV_DEST_ALPHA,
    D3D12_BLEND_BLEND_FACTOR,   D3D12_BLEND_INV_BLEND_FACTOR,
    D3D12_BLEND_BLEND_FACTOR,   D3D12_BLEND_INV_BLEND_FACTOR,
    D3D12_BLEND_SRC_ALPHA_SAT,  D3D12_BLEND_SRC1_COLOR,
    D3D12_BLEND_INV_SRC1_COLOR, D3D12_BLEND_SRC1_ALPHA,
    D3D12_BLEND_INV_SRC1_ALPHA,
};

// Indexed by the numeric value of KXGPUBlendOp in the same way.
constexpr std::array<D3D12_BLEND_OP, 4> kOps
    = {D3D12_BLEND_OP_ADD, D3D12_BLEND_OP_SUBTRACT, D3D12_BLEND_OP_MIN, D3D12_BLEND_OP_MAX};

bool isBlendFactor(D3D12_BLEND blend)
{
    return blend == D3D12_BLEND_BLEND_FACTOR || blend == D3D12_BLEND_INV_BLEND_FACTOR;
}

} // namespace

KXDXBlend::KXDXBlend()
{
    // A zeroed write mask would let no channel through to the target.
    mTarget.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
}

D3D12_BLEND KXDXBlend::blendFactor(KXGPUBlendFactor factor)
{
    // A value past the table, such as 19, falls back to zero instead of reading beyond the end.
    const auto index = size_t(factor);
    return index < kFactors.size() ? kFactors[index] : D3D12_BLEND_ZERO;
}

D3D12_BLEND_OP KXDXBlend::blendOp(KXGPUBlendOp op)
{
    const auto index = size_t(op);
    return index < kOps.size() ? kOps[index] : D3D12_BLEND_OP_ADD;
}

void KXDXBlend::setColorBlendFactors(KXGPUBlendFactor source, KXGPUBlendFactor destination)
{
    mTarget.SrcBlend = blendFactor(source);
    mTarget.DestBlend = blendFactor(destination);
}

void KXDXBlend::setAlphaBlendFactors(KXGPUBlendFactor source, KXGPUBlendFactor destination)
{
    mTarget.SrcBlendAlpha = blendFactor(source);
    mTarget.DestBlendAlpha = blendFactor(destination);
}

void KXDXBlend::setBlendConstants(float red, float green, float blue, float alpha)
{
    mBlendConstants = {red, green, blue, alpha};
    mHasBlendConstants = true;
}

void KXDXBlend::setClearColor(const _KXVec4F& color)
{
    mClearColor = color;
    mHasClearColor = true;
}

void KXDXBlend::setClearColor(float red, float green, float blue, float alpha)
{
    setClearColor(_KXVec4F {red, green, blue, alpha});
}

QString KXDXBlend::key() const
{
    if (!mTarget.BlendEnable)
        return {};
    // With ONE and INV_SRC_ALPHA for both colour and alpha, ADD for both operations and the full
    // mask, the text is " 1 2 6 1 2 6 1 15 0".
    QString text;
    for (const int value : {int(mTarget.BlendEnable), int(mTarget.SrcBlend), int(mTarget.DestBlend),
                            int(mTarget.BlendOp), int(mTarget.SrcBlendAlpha), int(mTarget.DestBlendAlpha),
                            int(mTarget.BlendOpAlpha), int(mTarget.RenderTargetWriteMask), int(mTarget.LogicOpEnable)})
        text += QString(" %1").arg(value);
    return text;
}

D3D12_BLEND_DESC KXDXBlend::blendDesc() const
{
    D3D12_BLEND_DESC desc {};
    for (D3D12_RENDER_TARGET_BLEND_DESC& target : desc.RenderTarget)
        target = mTarget;
    return desc;
}

bool KXDXBlend::usesBlendFactor() const
{
    // Factors that stay set while blending is off don't count.
    return mTarget.BlendEnable
        && (isBlendFactor(mTarget.SrcBlend) || isBlendFactor(mTarget.DestBlend) || isBlendFactor(mTarget.SrcBlendAlpha)
            || isBlendFactor(mTarget.DestBlendAlpha));
}
