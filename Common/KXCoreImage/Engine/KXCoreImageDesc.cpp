/*
 * Builds image descriptions from a texture layout; `createCopy` starts from a copy that shares the
 * data, then replaces that with the result of `CFDataCreateCopy`.
 */
#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"

KXCoreImageDesc::KXCoreImageDesc(const KXGPUTextureDesc& layout)
    : KXGPUTextureDesc(layout)
{
}

KXSharedPtrCpp<KXCoreImageDesc> KXCoreImageDesc::createCopy() const
{
    auto duplicate = KXMakeShared<KXCoreImageDesc>(*this);
    if (mData)
        duplicate->mData = KXAdoptC(CFDataCreateCopy(nullptr, mData));
    return duplicate;
}
