#pragma once

#include "Platform/Core/CBaseCore.h"

class KXCoreStackNode;

/// Decides where the image of a stack ends: the stack model asks after each group (with null) and the groups after
/// each bundle, so a render can be cut at a chosen point of the stack. Asked on the thread that creates the image.
class IKXCoreStackCreateImageDelegate : public CBaseCore {
public:
    /// True when image creation stops after `node` (null: after the group just drawn). The base never stops.
    virtual bool shouldEndImageCreation(KXCoreStackNode* node)
    {
        (void)node;
        return false;
    }
};
