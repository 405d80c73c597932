#include "Common/StructureShift/KXStructureShiftNNF.h"

#include "Platform/Core/KXErrors.h"

int KXStructureShiftBuildNNF(__KXImage*, _KXRect, int, int, __KXProgress*, __KXImage*)
{
    return KX_NOT_BUILT("nearest-neighbour field of patches");
}
