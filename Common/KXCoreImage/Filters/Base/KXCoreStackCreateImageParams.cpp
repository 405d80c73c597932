/*
 * Passes progress reports and early-stop questions from image creation on to the caller's optional
 * hooks.
 */
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"

KXCoreStackCreateImageParams::KXCoreStackCreateImageParams(const QString& renderID)
    : mRenderID(renderID)
{
}

int KXCoreStackCreateImageParams::updateDisplayProgress(const QString& stage, int current, int total) const
{
    // Calling an empty `std::function` throws, so it is tested first; 0 lets the work go on.
    return mDisplayProgressCB ? mDisplayProgressCB(stage, current, total) : 0;
}

bool KXCoreStackCreateImageParams::shouldEndImageCreationHere(KXCoreStackNode* bundle) const
{
    return mCreateImageDelegate && mCreateImageDelegate->shouldEndImageCreation(bundle);
}
