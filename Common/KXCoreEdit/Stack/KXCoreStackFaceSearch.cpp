#include "Common/KXCoreEdit/Stack/KXCoreStackFaceSearch.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <algorithm>

FindFacesThread::FindFacesThread(const __KXImage* image, bool largeImage, const Progress* progress)
    : mImage(image)
    , mLargeImage(largeImage)
    , mProgress(progress)
{
}

int FindFacesThread::run()
{
    // The progress is only told of the search's start, its queueing and its end: its answers stop nothing.
    mResultCode = KXEffectsFindFaces(mImage, mLargeImage, mFaceCount, mFaces, nullptr);
    return mResultCode;
}

void FindFacesThread::didRun()
{
    if (mProgress && *mProgress)
        (*mProgress)(kKXProgressCmdEnd);
}

int KXCoreStackFaceSpaces::make(_KXRectF photoAt100, KXCoreStackFaceSpaces& spaces)
{
    // 450 over the longer side.
    const float longer = std::max(photoAt100.width, photoAt100.height);
    spaces.faceScale = kFaceSide / longer;
    spaces.pixelScale = 4 * spaces.faceScale;
    return kKXNoError;
}

int KXCoreStackFindFaces(const __KXImage* detectionImage, bool largeImage, const FindFacesThread::Progress* progress,
                         std::vector<KXEffectsFace>& faces)
{
    faces.clear();
    auto task = KXMakeShared<FindFacesThread>(detectionImage, largeImage, progress);
    if (progress && *progress)
        (*progress)(kKXProgressCmdBegin);
    {
        auto queue = KXMakeShared<CBaseTaskQueue>();
        KX_TRY(queue->initialize("FindFacesThread", 100, 1));
        KX_TRY(queue->push(task));
        if (progress && *progress)
            (*progress)(kKXProgressCmdBeginStage);
        // The task works on the caller's image and progress: it must have run before they go.
        task->wait();
    }
    if (const int status = task->resultCode(); status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    faces = std::move(task->faces());
    return kKXNoError;
}
