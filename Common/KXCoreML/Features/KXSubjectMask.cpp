#include "Common/KXCoreML/Features/KXSubjectMask.h"

#include "Common/KXCoreImage/Controllers/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Platform/Core/KXErrors.h"

int KXSubjectMask::initialize(IKXCoreStackCtrlr* ctrlr, __KXProgress*)
{
    KX_REQUIRE(ctrlr, kKXErrBadParam);
    mVersion = ctrlr->subjectMaskVersion();
    return kKXNoError;
}

int KXSubjectMask::makePixels()
{
    return KX_NOT_BUILT("subject masks");
}

QString KXSubjectMask::createGlobalAIModelKey() const
{
    return QStringLiteral("aimodel-subject-select-%1").arg(mVersion);
}
