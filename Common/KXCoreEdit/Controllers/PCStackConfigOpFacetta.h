#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigOp.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Foundation/CFArray.h"

class KXCoreImage;
class KXCoreStackBundle;
class PCStackCtrlr;

/// Finds the faces of a layer's photo for Facetta, on the image that face finding wants, and inserts a portrait
/// bundle for each into the layer's portrait group when the run is finalized. Holds the controller, the image, the
/// faces and the change message.
class PCStackConfigOpFacetta final : public KXCoreStackConfigOp {
public:
    PCStackConfigOpFacetta();
    ~PCStackConfigOpFacetta() override;

    /// Makes the image the faces are searched on.
    int initialize(PCStackCtrlr* ctrlr, KXCoreStackChangeMsg* message);
    void setStackCtrlr(PCStackCtrlr* ctrlr);
    void setOptimalImage(KXCoreImage* image);
    void setFacettaChangeMsg(KXCoreStackChangeMsg* message);
    CFArrayRef faceBundles() const { return mFaceBundles.get(); }

    int run() override;
    int finalize() override;
    QString title() override;

private:
    KXSharedPtrCpp<PCStackCtrlr> mCtrlr;
    KXSharedPtrCpp<KXCoreImage> mOptimalImage;
    _KXRectF mImageRect {};
    CFMutableArrayPtr mFaceBundles;
    bool mFound = false;
    KXSharedPtrC<KXCoreStackChangeMsg> mMessage;
};
