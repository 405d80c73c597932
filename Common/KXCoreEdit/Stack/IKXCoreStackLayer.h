#pragma once

#include "Common/Components/KXCoreStackAsset.h"
#include "Platform/Core/KXGeometry.h"

#include <QString>

#include <vector>

class KXCoreImage;
class KXCoreStackCreateImageParams;

/// A document layer as its stack controllers and its document controller reach it. The controllers hold it borrowed:
/// the layer owns them. Called on the thread that edits the document.
class IKXCoreStackLayer {
public:
    virtual ~IKXCoreStackLayer() = default;

    virtual void invalidateRenderID(const QString& renderID) = 0;
    /// Places an image like the layer; `image` holds one reference for the caller.
    virtual int createImageWithTransform(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& image)
        = 0;
    /// Passes a change of one of the layer's stacks on to the document. An empty render ID means every render.
    virtual void childChanged(const QString& renderID) = 0;
    virtual void setOrigin(_KXPointF origin) = 0;
    virtual void setName(const QString& name) = 0;
    virtual void requiredAssets(std::vector<t_KXCoreStackAsset>& assets) = 0;
    virtual int inferencePriorityBias() const = 0;
};
