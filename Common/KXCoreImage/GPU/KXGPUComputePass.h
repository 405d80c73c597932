#pragma once

#include "Common/KXCoreImage/GPU/KXGPUPass.h"

#include <array>
#include <string>

class KXGPUSpirvCode;

/// The request for a compute pass.
class KXGPUComputePassDesc {
public:
    KXGPUComputePassDesc() = default;
    KXGPUComputePassDesc(std::string name, KXGPUSpirvCode* shader)
        : mName(std::move(name))
        , mComputeShader(shader)
    {
    }

    const std::string& name() const { return mName; }
    void setName(std::string name) { mName = std::move(name); }

    KXGPUSpirvCode* computeShader() const { return mComputeShader; }
    void setComputeShader(KXGPUSpirvCode* shader) { mComputeShader = shader; }

    /// Goes into the pipeline's key.
    const QString& otherParams() const { return mOtherParams; }
    void setOtherParams(const QString& params) { mOtherParams = params; }

private:
    std::string mName;
    KXGPUSpirvCode* mComputeShader = nullptr;
    QString mOtherParams;
};

/// A pass of exactly one dispatch.
class KXGPUComputePass : public KXGPUPass {
public:
    using KXGPUPass::KXGPUPass;

    /// Needs a compute pipeline, whose name and uniform layout the shader variables take.
    int initialize(KXGPUPipeline* pipeline) override;
    void reset() override;
    int recordCommands(KXGPUCmdBuffer* cmdBuffer) override;

    /// Notes the numbers of work groups for `recordCommands`.
    void dispatch(uint32_t x, uint32_t y, uint32_t z);
    bool isDispatched() const { return mDispatched; }
    const std::array<uint32_t, 3>& groupCounts() const { return mGroupCounts; }

private:
    bool mDispatched = false;
    std::array<uint32_t, 3> mGroupCounts {};
};
