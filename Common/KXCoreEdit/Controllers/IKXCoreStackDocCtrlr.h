#pragma once

#include "Common/Components/KXCoreStackAsset.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCropInfo.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXGeometry.h"

#include <QString>

#include <cstdint>
#include <vector>

class IKXCoreStackLayer;
class KXCoreImage;
class KXCoreStackBundle;
class KXCoreStackCreateImageParams;

/// The document controller as its stack controllers, layers, document model and image requests see it. They hold it
/// borrowed: the document outlives them. `KXCoreStackDocCtrlr` implements every operation; the answers here are what a
/// layer gets without a document behind it. Called on the thread that edits the document.
class IKXCoreStackDocCtrlr {
public:
    virtual _KXRectF canvasRectAndContentAwareFillAt100() { return canvasRectAt100(); }
    /// The document canvas at 100 %.
    virtual _KXRectF canvasRectAt100() { return {}; }
    virtual _KXRectF filteredCanvasRectAt100() { return canvasRectAt100(); }
    /// Places an image like the document stack does; `image` holds one reference for the caller.
    virtual int createImageWithTransform(KXCoreStackCreateImageParams& /*params*/, KXCoreImage* /*input*/,
                                         KXCoreImage*& /*image*/)
    {
        return kKXErrNotImplemented;
    }
    /// A non-empty render ID invalidates that render in the document's stack, an empty one everything.
    virtual void childChanged(const QString& /*renderID*/) {}
    virtual void resetMapPoint() {}
    /// True when the document has a crop, which it then writes.
    virtual bool cropInfo(KXCoreStackCropInfo& /*info*/) { return false; }
    /// True when the layer is the document's target layer (false for null).
    virtual bool isTarget(IKXCoreStackLayer* /*layer*/) { return false; }
    /// Whether the target bundle changed.
    virtual bool setTargetBundle(KXCoreStackBundle* /*bundle*/, bool /*notify*/) { return false; }
    virtual KXCoreStackBundle* nextTargetBundle(KXCoreStackBundle* /*bundle*/) { return nullptr; }
    virtual void setDocResolutionX(float /*resolution*/) {}
    virtual float docResolutionX() { return 300.0f; }
    virtual void setDocResolutionY(float /*resolution*/) {}
    virtual float docResolutionY() { return 300.0f; }
    /// `KXDensityUnits`: 0 none, 1 per inch, 2 per centimetre.
    virtual void setDocDensityUnits(int32_t /*units*/) {}
    virtual int32_t docDensityUnits() { return 1; }
    virtual void invalidateCropStackCtrlr() {}
    virtual void setLayerName(IKXCoreStackLayer* /*layer*/, const QString& /*name*/) {}
    virtual QString exploreGlobalID() { return {}; }
    virtual void requiredAssets(std::vector<t_KXCoreStackAsset>& /*assets*/) {}
    virtual int inferencePriorityBias() { return 0; }

protected:
    ~IKXCoreStackDocCtrlr() = default;
};
