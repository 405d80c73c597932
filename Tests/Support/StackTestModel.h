#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"

/// A stack model's place in the tree: the root of groups, through which a bundle below finds the controller that a
/// test gives it. Changes below reach the controller.
class TestModel : public KXCoreStackNode {
public:
    explicit TestModel(IKXCoreStackCtrlr* ctrlr = nullptr)
        : KXCoreStackNode(kKXCoreStackNodeTypeModel, kKXCoreStackKeyGroups, kKXCoreStackNodeTypeGroup)
        , mCtrlr(ctrlr)
    {
    }
    IKXCoreStackCtrlr* stackCtrlr() const override { return mCtrlr; }
    void visit(IKXCoreStackTraversalDelegate*) override {}
    void childChanged(KXCoreStackNode*, CFStringRef) override
    {
        if (mCtrlr)
            mCtrlr->childChanged({});
    }

private:
    IKXCoreStackCtrlr* mCtrlr;
};
