#pragma once

#include "Platform/Core/KXGeometry.h"

#include <QString>

enum class KXGPUBlendOp : uint32_t {
    Add = 0,
    Subtract = 1,
    Min = 2,
    Max = 3,
};

enum class KXGPUBlendFactor : uint32_t {
    Zero = 0,
    One = 1,
    SrcColor = 2,
    OneMinusSrcColor = 3,
    DstColor = 4,
    OneMinusDstColor = 5,
    SrcAlpha = 6,
    OneMinusSrcAlpha = 7,
    DstAlpha = 8,
    OneMinusDstAlpha = 9,
    ConstantColor = 10,
    OneMinusConstantColor = 11,
    ConstantAlpha = 12,
    OneMinusConstantAlpha = 13,
    SrcAlphaSaturate = 14,
    Src1Color = 15,
    OneMinusSrc1Color = 16,
    Src1Alpha = 17,
    OneMinusSrc1Alpha = 18,
};

/// The fixed-function state of a draw, which a filter sets as it binds: how its output is blended into the target, and
/// the colour that the target is cleared to first.
class KXGPUBlend {
public:
    virtual ~KXGPUBlend() = default;

    virtual void setBlendEnabled(bool enabled) = 0;
    virtual void setColorBlendOp(KXGPUBlendOp op) = 0;
    virtual void setColorBlendFactors(KXGPUBlendFactor source, KXGPUBlendFactor destination) = 0;
    virtual void setAlphaBlendOp(KXGPUBlendOp op) = 0;
    virtual void setAlphaBlendFactors(KXGPUBlendFactor source, KXGPUBlendFactor destination) = 0;

    /// Lets the draw write all four channels.
    virtual void resetColorWriteMask() = 0;
    virtual void setBlendConstants(float red, float green, float blue, float alpha) = 0;
    virtual void setLogicOpEnabled(bool enabled) = 0;

    /// Without a clear colour the target keeps its pixels.
    virtual void setClearColor(const _KXVec4F& color) = 0;
    virtual void setClearColor(float red, float green, float blue, float alpha) = 0;
    virtual const _KXVec4F& clearColor() const = 0;

    /// A text that is equal for states that can share a pipeline.
    virtual QString key() const = 0;
};
