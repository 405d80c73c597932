/*
 * Translates the library's blend settings into Vulkan's and decides how a requested clear is
 * carried out. The setters fill mAttachment and its companions, which colorBlendState copies into
 * the structures for a pipeline, while key turns the state into text. For a clear,
 * needsExplicitClear judges the colour, and loadOp uses that answer to choose between clearing and
 * loading.
 */
#include "Common/KXCoreImage/Vulkan/KXVKBindInfo.h"

#include <QString>

#include <algorithm>

namespace {

// The table follows the order of KXGPUBlendOp. A plain cast won't do, because Vulkan has reverse
// subtract at 2: index 2 here must give VK_BLEND_OP_MIN, which is 3. A value past the table gives
// VK_BLEND_OP_MAX_ENUM, which is no real operation.
VkBlendOp nativeOp(KXGPUBlendOp op)
{
    constexpr VkBlendOp kOps[] = {VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_MIN, VK_BLEND_OP_MAX};
    return size_t(op) < std::size(kOps) ? kOps[size_t(op)] : VK_BLEND_OP_MAX_ENUM;
}

/// The library numbers its factors as Vulkan does.
VkBlendFactor nativeFactor(KXGPUBlendFactor factor)
{
    // The cast holds only while both enumerations keep the same numbers; a factor past the last
    // known one becomes the invalid marker.
    return factor <= KXGPUBlendFactor::OneMinusSrc1Alpha ? VkBlendFactor(factor) : VK_BLEND_FACTOR_MAX_ENUM;
}

} // namespace

void KXVKBindInfo::setColorBlendOp(KXGPUBlendOp op)
{
    mAttachment.colorBlendOp = nativeOp(op);
}

void KXVKBindInfo::setColorBlendFactors(KXGPUBlendFactor source, KXGPUBlendFactor destination)
{
    mAttachment.srcColorBlendFactor = nativeFactor(source);
    mAttachment.dstColorBlendFactor = nativeFactor(destination);
}

void KXVKBindInfo::setAlphaBlendOp(KXGPUBlendOp op)
{
    mAttachment.alphaBlendOp = nativeOp(op);
}

void KXVKBindInfo::setAlphaBlendFactors(KXGPUBlendFactor source, KXGPUBlendFactor destination)
{
    mAttachment.srcAlphaBlendFactor = nativeFactor(source);
    mAttachment.dstAlphaBlendFactor = nativeFactor(destination);
}

void KXVKBindInfo::setBlendConstants(float red, float green, float blue, float alpha)
{
    mBlendConstants = {red, green, blue, alpha};
}

void KXVKBindInfo::setClearColor(const _KXVec4F& color)
{
    mClearColor = color;
    mClearRequested = true;
}

void KXVKBindInfo::setClearColor(float red, float green, float blue, float alpha)
{
    setClearColor({red, green, blue, alpha});
}

// The first digit tells whether the pass clears on load. With blending on, ten numbers follow,
// separated by spaces: the default state with only blending enabled and no clear gives "0 1 0 1 0
// 1 0 0 15 0 0".
QString KXVKBindInfo::key() const
{
    QString text = QString::number(loadOp() == VK_ATTACHMENT_LOAD_OP_CLEAR);
    if (!isBlendEnabled())
        return text;

    const VkPipelineColorBlendAttachmentState& state = mAttachment;
    const int64_t fields[] = {state.blendEnable,
                              state.srcColorBlendFactor,
                              state.dstColorBlendFactor,
                              state.colorBlendOp,
                              state.srcAlphaBlendFactor,
                              state.dstAlphaBlendFactor,
                              state.alphaBlendOp,
                              state.colorWriteMask,
                              mLogicOpEnable,
                              mLogicOp};
    for (int64_t field : fields)
        text += QStringLiteral(" %1").arg(field);
    return text;
}

void KXVKBindInfo::colorBlendState(VkPipelineColorBlendAttachmentState& attachment,
                                   VkPipelineColorBlendStateCreateInfo& state) const
{
    // The caller must keep `attachment` alive and in place until the pipeline has been created,
    // since `state` holds its address.
    attachment = mAttachment;
    state = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        .logicOpEnable = mLogicOpEnable,
        .logicOp = mLogicOp,
        .attachmentCount = 1,
        .pAttachments = &attachment,
    };
    std::ranges::copy(mBlendConstants, state.blendConstants);
}

bool KXVKBindInfo::usesBlendConstants() const
{
    return mAttachment.srcColorBlendFactor == VK_BLEND_FACTOR_CONSTANT_COLOR
        || mAttachment.dstColorBlendFactor == VK_BLEND_FACTOR_CONSTANT_COLOR;
}

// Looks at the colour alone, not at whether a clear was requested. (0, 0, 0, 1) gives false; (0,
// 0, 0, 0.5) and (1, 0, 0, 1) give true.
bool KXVKBindInfo::needsExplicitClear() const
{
    const auto [red, green, blue, alpha] = mClearColor;
    return !(red == 0 && green == 0 && blue == 0 && (alpha == 0 || alpha == 1));
}

VkAttachmentLoadOp KXVKBindInfo::loadOp() const
{
    // A request for red yields LOAD, so the old contents stay until a separate clear command runs.
    return mClearRequested && !needsExplicitClear() ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
}

VkClearValue KXVKBindInfo::clearValue() const
{
    return {.color = {.float32 = {mClearColor.x, mClearColor.y, mClearColor.z, mClearColor.w}}};
}
