#pragma once

#include "Platform/Core/KXOrientation.h"

class IKXCoreStackCtrlr;
class IKXCoreStackDocCtrlr;
class KXCoreFilter;
class KXCoreStackCreateImageParams;
class KXCoreStackLayer;

/// Where a filter that draws on the document's canvas lies: before its bundle prepares a render, the document's canvas
/// and the layer's transform; after it, the filtered image and the crop (taken as the request asks where the document
/// has none). Without a document the canvas and the crop are left as they are.
class KXCoreStackCanvasPlacement {
public:
    explicit KXCoreStackCanvasPlacement(IKXCoreStackCtrlr* ctrlr);

    void placeCanvas(KXCoreFilter& filter) const;
    void placeImage(KXCoreFilter& filter, const KXCoreStackCreateImageParams& params) const;
    /// The layer's transform, the identity without a layer.
    KXOrientation layerTransform() const;

private:
    IKXCoreStackCtrlr* mCtrlr;
    IKXCoreStackDocCtrlr* mDoc = nullptr;
    const KXCoreStackLayer* mLayer = nullptr;
};
