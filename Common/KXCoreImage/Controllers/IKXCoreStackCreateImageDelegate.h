#pragma once

#include "Platform/Core/CBaseCore.h"

class KXCoreStackBundle;

/// Decides where the image of a stack ends: the stack model asks after each group (with null) and the groups after
/// each bundle, so a render can be cut at a chosen point of the stack. Asked on the thread that creates the image.
class IKXCoreStackCreateImageDelegate : public CBaseCore {
public:
    /// True when image creation stops after `bundle` (null: after the group just drawn).
    virtual bool shouldEndImageCreationHere(KXCoreStackBundle* bundle) = 0;
};
