#include "Common/KXServices/ExploreService/Service/KXExploreCatalog.h"

#include "Platform/Core/KXErrors.h"

int KXExploreCatalog::initialize(__KXProgress*)
{
    return KX_NOT_BUILT("the cataloger");
}
