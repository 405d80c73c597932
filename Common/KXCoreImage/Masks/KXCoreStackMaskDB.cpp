/*
 * Creates the single mask registry on the first call; later calls share it.
 */
#include "Common/KXCoreImage/Masks/KXCoreStackMaskDB.h"

KXCoreStackMaskDB* KXCoreStackMaskDB::sharedInstance()
{
    static KXCoreStackMaskDB instance;
    return &instance;
}
