/*
 * Turns the fields of a pipeline key into the string that the cache looks up, and tells whether
 * those fields are complete.
 */
#include "Common/KXCoreImage/GPU/KXGPUPipelineKey.h"

namespace {

QString addressText(const KXGPUSpirvCode* code)
{
    // The padding gives addresses a fixed width, so the two kernels of a graphics key can stand
    // side by side without a separator and stay unambiguous.
    return code ? QString::asprintf("0x%016llx", qulonglong(reinterpret_cast<quintptr>(code))) : QString();
}

} // namespace

void KXGPUPipelineKey::setCode(const KXGPUSpirvCode* vertex, const KXGPUSpirvCode* fragment,
                               const KXGPUSpirvCode* compute)
{
    mVertexCode = vertex;
    mFragmentCode = fragment;
    mComputeCode = compute;
    // A vertex or fragment kernel outweighs a compute kernel, and isEmpty then rejects the
    // mixture. With three nulls the kind stays as it was.
    if (vertex || fragment)
        mKind = KXGPUPipelineKind::Graphics;
    else if (compute)
        mKind = KXGPUPipelineKind::Compute;
}

void KXGPUPipelineKey::makeKeyStr()
{
    // A compute key named Blur without other parameters becomes "Blur 1 0x" and sixteen hex
    // digits.
    mKeyStr = mName + ' ' + QString::number(int(mKind)) + ' ';
    if (mKind == KXGPUPipelineKind::Graphics)
        mKeyStr += QString::number(int(mFormat)) + ' ' + addressText(mVertexCode) + addressText(mFragmentCode);
    else
        mKeyStr += addressText(mComputeCode);
    if (!mOtherParams.isEmpty())
        mKeyStr += ' ' + mOtherParams;
}

bool KXGPUPipelineKey::isEmpty() const
{
    if (mName.isEmpty())
        return true;
    if (mKind == KXGPUPipelineKind::Graphics)
        return !mVertexCode || !mFragmentCode || mComputeCode || mFormat == KXGPUFormat::Unknown;
    return !mComputeCode || mVertexCode || mFragmentCode;
}
