#include "Platform/Effects/KXEffectsFace.h"

#include "Platform/Core/KXErrors.h"

static_assert(sizeof(KXEffectsFace) == 664, "the face record keeps the size that its users read");

int KXEffectsFindFaces2(const __KXImage* /*image*/, int /*options*/, int /*flags*/, int& count,
                        std::vector<KXEffectsFace>& faces, const std::function<bool()>& /*cancel*/)
{
    count = 0;
    faces.clear();
    return KX_NOT_BUILT("face finder");
}
