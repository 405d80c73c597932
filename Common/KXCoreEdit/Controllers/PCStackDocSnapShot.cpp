/*
 * Holds the saved state of a document and its layers as reference-counted snapshots, with the
 * document snapshot passing its merge and reset flags down to the layers it holds.
 */
#include "Common/KXCoreEdit/Controllers/PCStackDocSnapShot.h"

#include "Common/KXCoreEdit/Controllers/PCStackSnapShot.h"

PCStackLayerSnapShot::PCStackLayerSnapShot() = default;
PCStackLayerSnapShot::~PCStackLayerSnapShot() = default;

void PCStackLayerSnapShot::setImageStackSnapShot(PCStackSnapShot* snapshot)
{
    mImageStackSnapShot = KXRetain(snapshot);
}

void PCStackLayerSnapShot::setLayerInfo(CFDictionaryRef info)
{
    mLayerInfo = KXSharedPtrC<CFDictionaryRef>::retain(info);
}

void PCStackLayerSnapShot::setReset(bool reset)
{
    // The flag isn't kept here, so without an image stack snapshot the call has no effect.
    if (mImageStackSnapShot)
        mImageStackSnapShot->setReset(reset);
}

PCStackDocSnapShot::PCStackDocSnapShot() = default;
PCStackDocSnapShot::~PCStackDocSnapShot() = default;

void PCStackDocSnapShot::setDocStackSnapShot(PCStackSnapShot* snapshot)
{
    mDocStackSnapShot = KXRetain(snapshot);
}

void PCStackDocSnapShot::setMerge(bool merge)
{
    mMerge = merge;
    for (const KXSharedPtrCpp<PCStackLayerSnapShot>& layer : mLayers)
        layer->setMerge(merge);
}

void PCStackDocSnapShot::setReset(bool reset)
{
    if (mDocStackSnapShot)
        mDocStackSnapShot->setReset(reset);
    for (const KXSharedPtrCpp<PCStackLayerSnapShot>& layer : mLayers)
        layer->setReset(reset);
}

void PCStackDocSnapShot::addStackLayerSnapShot(PCStackLayerSnapShot* layer)
{
    if (!layer)
        return;
    // Layers added after setMerge get the flag here; setMerge itself reaches only those already in
    // the list.
    layer->setMerge(mMerge);
    mLayers.push_back(KXRetain(layer));
}

PCStackLayerSnapShot* PCStackDocSnapShot::layerSnapshotAtIndex(int index) const
{
    // With two layers, indexes 0 and 1 give a layer, while -1 and 2 give null.
    return index >= 0 && index < layerSnapshotCount() ? mLayers[size_t(index)].get() : nullptr;
}
