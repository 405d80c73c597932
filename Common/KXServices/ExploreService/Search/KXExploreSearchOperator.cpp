#include "Common/KXServices/ExploreService/Search/KXExploreSearchOperator.h"

#include "Platform/Core/KXErrors.h"

bool KXExploreCompareText(QStringView /*criterion*/, QStringView /*text*/, KXExploreSearchOperator /*op*/)
{
    KX_NOT_BUILT("catalog search operators");
    return false;
}
