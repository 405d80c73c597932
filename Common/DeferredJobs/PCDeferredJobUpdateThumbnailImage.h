#pragma once

#include "Common/DeferredJobs/PCDeferredJobUpdateThumbnail.h"

class KXCoreStackDocCtrlr;
class KXCoreStackLayer;

/// The picture of one layer of a document over a checkerboard, at the small thumbnail size, for the host's layer
/// list. The bundle (the token) is the layer's bundle.
class PCDeferredJobUpdateThumbnailImage final : public PCDeferredJobUpdateThumbnail {
public:
    KXCoreStackDocCtrlr* docCtrlr() const { return mDocCtrlr.get(); }
    void setDocCtrlr(KXCoreStackDocCtrlr* doc) { mDocCtrlr = KXSharedPtrC<KXCoreStackDocCtrlr>::retain(doc); }
    KXCoreStackLayer* layer() const { return mLayer.get(); }
    void setLayer(KXCoreStackLayer* layer) { mLayer = KXSharedPtrC<KXCoreStackLayer>::retain(layer); }

    QString jobID() const override;
    int scheduleAsyncWork() override;

private:
    KXSharedPtrC<KXCoreStackDocCtrlr> mDocCtrlr;
    KXSharedPtrC<KXCoreStackLayer> mLayer;
};
