#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigOp.h"

class IKXCoreStackCtrlr;
class KXCoreStackCtrlr;
class KXCoreStackMaskGroup;

/// Builds the pixels of a mask group whose masks hold pixels, once, before editing; when the masks were built on a
/// working copy of the stack, the built group is then copied into the stack's own group. Holds both groups; the
/// controllers are borrowed.
class PCStackConfigOpMask final : public KXCoreStackConfigOp {
public:
    PCStackConfigOpMask();
    ~PCStackConfigOpMask() override;

    /// `ctrlr` renders the source group; `source`, when given, is the stack whose original rectangle it takes.
    void init(IKXCoreStackCtrlr* ctrlr, KXCoreStackCtrlr* source, KXCoreStackMaskGroup* sourceGroup,
              KXCoreStackMaskGroup* destinationGroup);
    /// One group, built in place.
    void init(IKXCoreStackCtrlr* ctrlr, KXCoreStackMaskGroup* group);
    void setSourceGroup(KXCoreStackMaskGroup* group);
    void setDestinationGroup(KXCoreStackMaskGroup* group);
    KXCoreStackMaskGroup* sourceGroup() const { return mSourceGroup.get(); }
    KXCoreStackMaskGroup* destinationGroup() const { return mDestinationGroup.get(); }

    int run() override;
    int finalize() override;
    QString title() override;

private:
    KXSharedPtrCpp<KXCoreStackMaskGroup> mSourceGroup;
    KXSharedPtrCpp<KXCoreStackMaskGroup> mDestinationGroup;
    IKXCoreStackCtrlr* mCtrlr = nullptr;
    KXCoreStackCtrlr* mSourceCtrlr = nullptr;
};
