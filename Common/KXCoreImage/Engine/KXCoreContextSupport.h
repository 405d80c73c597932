#pragma once

// What the source files of KXCoreContext and the pixel jobs share.

#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/GPU/KXGPUTextureDesc.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLocale.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXPerfMark.h"
#include "Platform/Core/KXProgress.h"

/// The progress stage of one render. It ends with its scope.
class KXRenderingStage {
public:
    KXRenderingStage(__KXProgress* progress, int steps)
        : mProgress(progress)
    {
        KXProgressDoProgressBeginNextStage(mProgress, KXLocaleGetString(CFSTR("Rendering"))->toQString(), steps);
    }
    ~KXRenderingStage() { KXProgressDoProgressEndStage(mProgress); }
    Q_DISABLE_COPY_MOVE(KXRenderingStage)

    /// Reports one more step. Anything but success means that the render should stop.
    int advance() { return KXProgressDoProgressUpdateStage(mProgress, ++mStepsDone); }

private:
    __KXProgress* const mProgress;
    int mStepsDone = 0;
};

/// A transparent CPU image with the depth and planes of a description.
inline int createPixelsLike(const KXGPUTextureDesc& layout, _KXRect bounds, KXSharedPtrC<__KXImage>& pixels,
                            KXImageDataSourceType dataSource = {})
{
    return KXImageCreateWithParams2(bounds, layout.depth(), layout.numPlanes(), layout.colorSpace(),
                                    layout.transparency(), dataSource, pixels.out());
}

/// The text of the performance mark around a draw.
inline std::string describeDraw(const char* operation, const KXCoreImage* image, _KXRectF srcRect, _KXRectF dstRect)
{
    return KXUtilsFormat("%s inImage: %p inSrcR: %s inDstR: %s", operation, image,
                         KXCoreImageUtils::extentStringFromRect(srcRect).c_str(),
                         KXCoreImageUtils::extentStringFromRect(dstRect).c_str());
}
