#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"

// The class that `KXCoreStackNode::createNodeOfType` makes for a node type when a class ID is not registered: a plain
// group, bundle, item, mask group, layer group, stroke group, stroke bundle or mask sub-group. Each of those classes
// names itself here from its own source file, at load time:
//
//     static const KXCoreStackFallbackNode sFallback(kKXCoreStackNodeTypeGroup, [] { return new KXCoreStackGroup; });

struct KXCoreStackFallbackNode {
    KXCoreStackFallbackNode(KXCoreStackNodeType type, KXCoreStackNode* (*factory)());
};

/// A new node (owned by the caller) of the type's fallback class, or null when the type has none.
KXCoreStackNode* KXCoreStackCreateFallbackNode(KXCoreStackNodeType type);
