#pragma once

#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCreateImageDelegate.h"
#include "Platform/Core/KXSharedPtr.h"

/// Ends an image build at a chosen node, so that a bundle can have the image of the stack as it is just before
/// another bundle: false for every node asked before the end node, true from the end node on. Serves one build.
class KXCoreStackEndImageCreationDelegate final : public IKXCoreStackCreateImageDelegate {
public:
    /// Holds a reference on the node (a stack node, whose first base is `CBaseCore`); null never ends the build.
    void setEndBundle(KXCoreStackNode* node) { mEndNode = KXSharedPtrC<KXCoreStackNode>::retain(node); }
    KXCoreStackNode* endBundle() const { return mEndNode.get(); }

    bool shouldEndImageCreation(KXCoreStackNode* node) override
    {
        if (!mReached)
            mReached = node == mEndNode.get();
        return mReached;
    }

private:
    KXSharedPtrC<KXCoreStackNode> mEndNode;
    bool mReached = false;
};
