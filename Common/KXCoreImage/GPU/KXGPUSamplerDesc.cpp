/*
 * Builds the text under which descriptions share a sampler, with a set name taking precedence over
 * the fields.
 */
#include "Common/KXCoreImage/GPU/KXGPUSamplerDesc.h"

QString KXGPUSamplerDesc::key() const
{
    if (!name.isEmpty())
        return name;
    return QString::asprintf("%d%d%d%d%d%d%d", int(magFilter), int(minFilter), int(addressModeU), int(addressModeV),
                             int(addressModeW), int(borderColor), int(maxLod));
}
