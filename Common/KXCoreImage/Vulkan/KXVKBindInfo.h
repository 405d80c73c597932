/*
 * Collects the blend, logic and clear settings of a draw through the KXGPUBlend interface and
 * hands them out as Vulkan structures and values. The setters only store; the Vulkan answers are
 * worked out from the stored fields when asked for. Settings may therefore be made in any order,
 * but must be complete before the structures, the key or the load operation are read.
 */
#pragma once

#include "Common/KXCoreImage/GPU/KXGPUBlend.h"
#include "Common/KXCoreImage/Vulkan/KXVKApi.h"

#include <array>

/// The blend state and the clear request of a draw, in Vulkan's terms. Used by the thread that records the draw.
class KXVKBindInfo final : public KXGPUBlend {
public:
    void setBlendEnabled(bool enabled) override { mAttachment.blendEnable = enabled; }
    void setColorBlendOp(KXGPUBlendOp op) override;
    void setColorBlendFactors(KXGPUBlendFactor source, KXGPUBlendFactor destination) override;
    void setAlphaBlendOp(KXGPUBlendOp op) override;
    void setAlphaBlendFactors(KXGPUBlendFactor source, KXGPUBlendFactor destination) override;
    void resetColorWriteMask() override { setColorWriteMask(kAllChannels); }
    // Takes Vulkan's own channel bits, so it is open only to code that knows this class;
    // resetColorWriteMask is the way back to all four channels through the interface.
    void setColorWriteMask(VkColorComponentFlags mask) { mAttachment.colorWriteMask = mask; }
    void setBlendConstants(float red, float green, float blue, float alpha) override;
    void setLogicOpEnabled(bool enabled) override { mLogicOpEnable = enabled; }
    void setLogicOp(VkLogicOp op) { mLogicOp = op; }
    void setClearColor(const _KXVec4F& color) override;
    void setClearColor(float red, float green, float blue, float alpha) override;
    const _KXVec4F& clearColor() const override { return mClearColor; }
    QString key() const override;

    /// Fills both structures; `state` then points to `attachment`.
    void colorBlendState(VkPipelineColorBlendAttachmentState& attachment,
                         VkPipelineColorBlendStateCreateInfo& state) const;
    const float* blendConstants() const { return mBlendConstants.data(); }
    bool usesBlendConstants() const;
    bool isBlendEnabled() const { return mAttachment.blendEnable; }

    // Stays true once a clear colour has been set, as no method takes the request back. Read it
    // together with needsExplicitClear to tell whether a clear command is due.
    bool hasClearColor() const { return mClearRequested; }
    /// The render pass itself clears to opaque or transparent black only. Other colours take a command of their own.
    bool needsExplicitClear() const;
    VkAttachmentLoadOp loadOp() const;
    // Vulkan reads this only where the load operation is a clear.
    VkClearValue clearValue() const;

private:
    static constexpr VkColorComponentFlags kAllChannels
        = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;

    // If blending is enabled and no factors are set, these defaults keep the target's colour
    // (source times 0 plus target times 1) and replace its alpha.
    VkPipelineColorBlendAttachmentState mAttachment {
        .blendEnable = VK_FALSE,
        .srcColorBlendFactor = VK_BLEND_FACTOR_ZERO,
        .dstColorBlendFactor = VK_BLEND_FACTOR_ONE,
        .colorBlendOp = VK_BLEND_OP_ADD,
        .srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE,
        .dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO,
        .alphaBlendOp = VK_BLEND_OP_ADD,
        .colorWriteMask = kAllChannels,
    };
    std::array<float, 4> mBlendConstants {};
    bool mLogicOpEnable = false;
    // Has no effect until logic operations are enabled; enabled with this default, they write
    // zeros.
    VkLogicOp mLogicOp = VK_LOGIC_OP_CLEAR;
    _KXVec4F mClearColor;
    bool mClearRequested = false;
};
