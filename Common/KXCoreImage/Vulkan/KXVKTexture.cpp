/*
 * Refuses the blit with a logged `kKXErrNotImplemented`, touching neither argument.
 */
#include "Common/KXCoreImage/Vulkan/KXVKTexture.h"

#include "Platform/Core/KXErrors.h"

int KXVKTexture::blitFromKXImage(KXGPUContext*, __KXImage*)
{
    return KX_LOGGED(kKXErrNotImplemented);
}
