#pragma once

#include "Common/KXCoreImage/GPU/KXGPUTypes.h"
#include "Platform/Core/KXMatrix.h"

#include <span>

class KXGPUShaderVariables;
class QMatrix4x4;

/// Writes the uniforms of one stage of a draw by name. The value's type must be the uniform's. A name that the kernel
/// doesn't declare is skipped, so one filter can serve several kernels.
class KXFilterUniforms {
public:
    /// Writes to the fragment stage.
    explicit KXFilterUniforms(KXGPUShaderVariables& variables);
    KXFilterUniforms vertexStage() const;

    void set(const char* name, bool value);
    void set(const char* name, int value);
    void set(const char* name, float value);
    void set(const char* name, _KXVec2F value);
    void set(const char* name, _KXSizeF value);
    void set(const char* name, _KXVec3F value);
    void set(const char* name, _KXVec4F value);
    /// As a vec4 of x, y, width and height.
    void set(const char* name, _KXRectF value);
    void set(const char* name, const _KXMatrix2x2F& value);
    void set(const char* name, const _KXMatrix3x3F& value);
    void set(const char* name, const QMatrix4x4& value);
    void set(const char* name, std::span<const int> values);
    void set(const char* name, std::span<const float> values);
    void set(const char* name, std::span<const _KXVec2F> values);
    void set(const char* name, std::span<const _KXVec4F> values);

private:
    KXGPUShaderVariables* mVariables;
    KXShaderType mStage;
};
