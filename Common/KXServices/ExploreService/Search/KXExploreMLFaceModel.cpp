#include "Common/KXServices/ExploreService/Search/KXExploreMLFaceModel.h"

#include "Platform/Core/KXErrors.h"

bool KXExploreMLFaceModel::getLabel(int /*labelId*/, QString& text)
{
    text.clear();
    KX_NOT_BUILT("face label texts");
    return false;
}
