/*
 * Forwards a named value to the setter of the draw's shader variables that fits its C++ type,
 * tagged with the stage that the object was built for. The overload is picked at compile time, so
 * the argument's static type decides which kind of uniform is written. The object holds a pointer
 * and a stage, no values, so the variables must outlive it and its copies.
 */
#include "Common/KXCoreImage/Filters/Base/KXFilterUniforms.h"

#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"

KXFilterUniforms::KXFilterUniforms(KXGPUShaderVariables& variables)
    : mVariables(&variables)
    , mStage(KXShaderType::Fragment)
{
}

KXFilterUniforms KXFilterUniforms::vertexStage() const
{
    // The copy points at the same variables, so both stages of one draw are filled through the two
    // objects, while this one keeps its own stage.
    KXFilterUniforms uniforms = *this;
    uniforms.mStage = KXShaderType::Vertex;
    return uniforms;
}

void KXFilterUniforms::set(const char* name, bool value)
{
    mVariables->setUniformBool(mStage, name, value);
}

void KXFilterUniforms::set(const char* name, int value)
{
    mVariables->setUniformInt(mStage, name, value);
}

void KXFilterUniforms::set(const char* name, float value)
{
    mVariables->setUniformFloat(mStage, name, value);
}

void KXFilterUniforms::set(const char* name, _KXVec2F value)
{
    mVariables->setUniformKXVec2F(mStage, name, value);
}

void KXFilterUniforms::set(const char* name, _KXSizeF value)
{
    // A size goes out as two floats, width first, so the kernel sees it as a two-component vector.
    mVariables->setUniformFloat2(mStage, name, value.width, value.height);
}

void KXFilterUniforms::set(const char* name, _KXVec3F value)
{
    mVariables->setUniformKXVec3F(mStage, name, value);
}

void KXFilterUniforms::set(const char* name, _KXVec4F value)
{
    mVariables->setUniformKXVec4F(mStage, name, value);
}

void KXFilterUniforms::set(const char* name, _KXRectF value)
{
    mVariables->setUniformKXVec4F(mStage, name, KXRectFToKXVec4F(value));
}

void KXFilterUniforms::set(const char* name, const _KXMatrix2x2F& value)
{
    mVariables->setUniformMat2F(mStage, name, value);
}

void KXFilterUniforms::set(const char* name, const _KXMatrix3x3F& value)
{
    mVariables->setUniformMat3F(mStage, name, value);
}

void KXFilterUniforms::set(const char* name, const QMatrix4x4& value)
{
    mVariables->setUniformMat4F(mStage, name, value, true);
}

void KXFilterUniforms::set(const char* name, std::span<const int> values)
{
    // The list setters take the number of elements, not of bytes; an empty span passes a count of
    // 0.
    mVariables->setUniformIntList(mStage, name, int(values.size()), values.data());
}

void KXFilterUniforms::set(const char* name, std::span<const float> values)
{
    mVariables->setUniformFloatList(mStage, name, values.size(), values.data());
}

void KXFilterUniforms::set(const char* name, std::span<const _KXVec2F> values)
{
    // Counts points, not floats: four points pass 4, not 8.
    mVariables->setUniformKXPointFList(mStage, name, int(values.size()), values.data());
}

void KXFilterUniforms::set(const char* name, std::span<const _KXVec4F> values)
{
    mVariables->setUniformKXVec4FList(mStage, name, int(values.size()), values.data());
}
