#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigOp.h"

class IKXCoreStackCtrlr;

/// Develops a layer's base pixels again after the hot-pixel switch changed, lays the retouch results back over them
/// and rebuilds what was made from them. The controller (an application layer stack) is borrowed.
class PCStackConfigOpHotPixels final : public KXCoreStackConfigOp {
public:
    PCStackConfigOpHotPixels();
    ~PCStackConfigOpHotPixels() override;

    void init(IKXCoreStackCtrlr* ctrlr) { mCtrlr = ctrlr; }
    int run() override;
    QString title() override;

private:
    IKXCoreStackCtrlr* mCtrlr = nullptr;
    // Kept with the record's layout; no step reads them.
    float mScale = 1.0f;
    int32_t mLevel = 1;
};
