#include "Common/KXCoreEdit/Bundles/PCDocViewInfos.h"

void PCDocViewInfos::addInfo(const QString& name, _KXSizeF viewSize, bool capAtOne)
{
    mInfos.push_back(KXMakeShared<PCDocViewInfo>(name, viewSize, capAtOne));
}

PCDocViewInfo* PCDocViewInfos::infoAtIndex(int index) const
{
    // An index from outside the list would read past it.
    if (index < 0 || index >= numInfos())
        return nullptr;
    return mInfos[size_t(index)].get();
}
