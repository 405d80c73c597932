#pragma once

#include "Platform/Core/CBaseTaskQueue.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Effects/KXEffectsFace.h"

#include <functional>
#include <vector>

enum KXProgressCmdType : int;
struct __KXImage;

/// The face finder as a task of a task queue: it searches its image and keeps the records it found.
class FindFacesThread : public CBaseTask {
public:
    using Progress = std::function<bool(KXProgressCmdType)>;

    /// `image` and `progress` must outlive the task's run.
    FindFacesThread(const __KXImage* image, bool largeImage, const Progress* progress);

    int run() override;
    /// Tells the progress that the search ended.
    void didRun() override;

    int resultCode() const { return mResultCode; }
    int faceCount() const { return mFaceCount; }
    std::vector<KXEffectsFace>& faces() { return mFaces; }

private:
    int mResultCode = 0;
    const __KXImage* mImage;
    bool mLargeImage;
    int mFaceCount = 0;
    std::vector<KXEffectsFace> mFaces;
    const Progress* mProgress;
};

/// The spaces in which a portrait group works with faces, from the size of the photo at 100 %: face space has its
/// longer side at 450, pixel space (on which skin is selected) at 1800, detection space (the face finder's) at 900.
struct KXCoreStackFaceSpaces {
    static constexpr float kFaceSide = 450;

    /// The scales from the photo at 100 % to these spaces.
    static int make(_KXRectF photoAt100, KXCoreStackFaceSpaces& spaces);

    float faceScale = 0;  ///< From 100 % to face space.
    float pixelScale = 0; ///< From 100 % to pixel space: 4 times the face scale.
};

/// Runs the face finder on a queue of its own ("FindFacesThread") and waits for the task itself, on the caller's
/// thread, before it hands the records out; the caller's progress hears of the start (0) and the queueing (1) on the
/// caller's thread and of the end (4) from the task, and its answers are not asked.
int KXCoreStackFindFaces(const __KXImage* detectionImage, bool largeImage, const FindFacesThread::Progress* progress,
                         std::vector<KXEffectsFace>& faces);
