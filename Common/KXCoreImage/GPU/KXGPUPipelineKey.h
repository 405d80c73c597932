#pragma once

#include "Common/KXCoreImage/GPU/KXGPUFormat.h"

#include <QString>

#include <functional>
#include <memory>

class KXGPUPipeline;
class KXGPUSpirvCode;

enum class KXGPUPipelineKind : uint32_t {
    Graphics = 0,
    Compute = 1,
};

/// Names a pipeline: requests with equal key strings get the same one. The strings hold addresses, so they mean nothing
/// to another run.
class KXGPUPipelineKey {
public:
    const QString& name() const { return mName; }
    void setName(const QString& name) { mName = name; }

    KXGPUPipelineKind pipelineKind() const { return mKind; }
    void setPipelineKind(KXGPUPipelineKind kind) { mKind = kind; }

    /// The format of a graphics pipeline's target.
    KXGPUFormat format() const { return mFormat; }
    void setFormat(KXGPUFormat format) { mFormat = format; }

    /// Also sets the kind that the kernels imply.
    void setCode(const KXGPUSpirvCode* vertex, const KXGPUSpirvCode* fragment, const KXGPUSpirvCode* compute);

    /// Whatever else tells pipelines of the same kernels apart, such as the blend state.
    const QString& otherParams() const { return mOtherParams; }
    void setOtherParams(const QString& params) { mOtherParams = params; }

    /// Builds `keyStr` from the fields as they are now.
    void makeKeyStr();
    const QString& keyStr() const { return mKeyStr; }

    /// Whether the fields fall short of naming a pipeline.
    bool isEmpty() const;

private:
    QString mName;
    KXGPUPipelineKind mKind = KXGPUPipelineKind::Graphics;
    KXGPUFormat mFormat = KXGPUFormat::Unknown;
    const KXGPUSpirvCode* mVertexCode = nullptr;
    const KXGPUSpirvCode* mFragmentCode = nullptr;
    const KXGPUSpirvCode* mComputeCode = nullptr;
    QString mOtherParams;
    QString mKeyStr;
};

/// Builds the pipeline of a key that the cache doesn't hold yet.
using KXGPUPipelineMaker = std::function<int(const KXGPUPipelineKey&, std::unique_ptr<KXGPUPipeline>&)>;
