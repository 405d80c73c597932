#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Platform/Core/KXSharedPtr.h"

#include <utility>

/// One stage of a filter that chains others: the stage is made from `arguments` on first use and kept for the next
/// render, `setUp` sets its parameters, and it gives its output for `image`. A null image passes through untouched,
/// so a chain stops at the first stage that fails.
template <class Stage, class SetUp, class... Arguments>
KXSharedPtrCpp<KXCoreImage> KXRunStage(KXSharedPtrCpp<Stage>& stage, const KXSharedPtrCpp<KXCoreImage>& image,
                                       SetUp&& setUp, Arguments&&... arguments)
{
    if (!image)
        return nullptr;
    if (!stage)
        stage = KXMakeShared<Stage>(std::forward<Arguments>(arguments)...);
    std::forward<SetUp>(setUp)(*stage);
    stage->setInputImage(image.get());
    return stage->outputImage();
}

/// A stage that a filter holds for its life: made from `arguments` on first use, then the same one. Null only when it
/// can't be made; the caller logs that and keeps the image it has so far.
template <class Stage, class... Arguments>
Stage* KXHeldStage(KXSharedPtrCpp<Stage>& stage, Arguments&&... arguments)
{
    if (!stage)
        stage = KXMakeShared<Stage>(std::forward<Arguments>(arguments)...);
    return stage.get();
}
