#pragma once

#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"
#include "Platform/Core/KXErrors.h"

/// Only collects a filter's uniforms: the RHI renderer uploads the bytes itself.
class KXRhiShaderVariables final : public KXGPUShaderVariables {
public:
    int makeStorage() override { return kKXNoError; }
    int recordCmds(KXGPUCmdBuffer*) override { return kKXNoError; }
};
