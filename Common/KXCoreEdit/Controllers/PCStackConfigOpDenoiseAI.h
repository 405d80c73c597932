#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigOp.h"

class PCStackCtrlr;

/// Runs the AI noise reduction of a layer on a copy of its stack, so that the stack the user sees is untouched until
/// `finalize` copies the result back. Holds the controller and the copy.
class PCStackConfigOpDenoiseAI final : public KXCoreStackConfigOp {
public:
    PCStackConfigOpDenoiseAI();
    ~PCStackConfigOpDenoiseAI() override;

    /// With `initialize`, the adjustment is begun and left adjustable, not applied. 1026 for a controller without RAW
    /// data.
    int initialize(PCStackCtrlr* ctrlr, bool initialize);
    void setStackCtrlr(PCStackCtrlr* ctrlr);
    void setTempStackCtrlr(PCStackCtrlr* ctrlr);
    PCStackCtrlr* stackCtrlr() const { return mCtrlr.get(); }
    /// The copy the work runs on, borrowed.
    PCStackCtrlr* tempStackCtrlr() const { return mTemp.get(); }

    int run() override;
    int finalize() override;
    QString title() override;

private:
    KXSharedPtrCpp<PCStackCtrlr> mCtrlr;
    KXSharedPtrCpp<PCStackCtrlr> mTemp;
    bool mInitialize = false;
};

/// Restores a layer's original base pixels on a copy of its stack, then reloads the stack's base mips. Holds the
/// controller and the copy.
class PCStackConfigOpRebuildChroma final : public KXCoreStackConfigOp {
public:
    PCStackConfigOpRebuildChroma();
    ~PCStackConfigOpRebuildChroma() override;

    int initialize(PCStackCtrlr* ctrlr);
    void setStackCtrlr(PCStackCtrlr* ctrlr);
    void setTempStackCtrlr(PCStackCtrlr* ctrlr);
    PCStackCtrlr* tempStackCtrlr() const { return mTemp.get(); }

    int run() override;
    int finalize() override;
    QString title() override;

private:
    KXSharedPtrCpp<PCStackCtrlr> mCtrlr;
    KXSharedPtrCpp<PCStackCtrlr> mTemp;
};
