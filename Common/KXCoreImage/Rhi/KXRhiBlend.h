/*
 * Records the blend settings that a filter makes while it binds, so that filters can run their
 * usual binding code under the RHI. Every value goes into one State, which state() returns.
 * KXRhiRender::addDraw gives each draw a fresh object, so no setting carries over from one filter
 * to the next.
 */
#pragma once

#include "Common/KXCoreImage/GPU/KXGPUBlend.h"

#include <QString>

/// What a filter is given to bind to when the RHI draws it. The RHI's pipelines don't blend, so this only remembers.
class KXRhiBlend final : public KXGPUBlend {
public:
    // The defaults replace the destination: source times one plus destination times zero.
    struct Equation {
        KXGPUBlendOp op = KXGPUBlendOp::Add;
        KXGPUBlendFactor source = KXGPUBlendFactor::One;
        KXGPUBlendFactor destination = KXGPUBlendFactor::Zero;
    };

    struct State {
        bool blendEnabled = false;
        bool logicOpEnabled = false;
        Equation color;
        Equation alpha;
        _KXVec4F blendConstants;
        _KXVec4F clearColor;
    };

    void setBlendEnabled(bool enabled) override { mState.blendEnabled = enabled; }
    void setColorBlendOp(KXGPUBlendOp op) override { mState.color.op = op; }
    void setColorBlendFactors(KXGPUBlendFactor source, KXGPUBlendFactor destination) override
    {
        // The operation is carried over, so it and the factors can be set in either order.
        mState.color = {mState.color.op, source, destination};
    }
    void setAlphaBlendOp(KXGPUBlendOp op) override { mState.alpha.op = op; }
    void setAlphaBlendFactors(KXGPUBlendFactor source, KXGPUBlendFactor destination) override
    {
        mState.alpha = {mState.alpha.op, source, destination};
    }
    // State holds no write mask, so there is nothing to reset.
    void resetColorWriteMask() override {}
    void setBlendConstants(float red, float green, float blue, float alpha) override
    {
        mState.blendConstants = {red, green, blue, alpha};
    }
    void setLogicOpEnabled(bool enabled) override { mState.logicOpEnabled = enabled; }
    void setClearColor(const _KXVec4F& color) override { mState.clearColor = color; }
    void setClearColor(float red, float green, float blue, float alpha) override
    {
        mState.clearColor = {red, green, blue, alpha};
    }
    const _KXVec4F& clearColor() const override { return mState.clearColor; }
    // The key is the same for every object and doesn't depend on the recorded state.
    QString key() const override { return QStringLiteral("KXRhiBlend"); }

    const State& state() const { return mState; }

private:
    State mState;
};
