/*
 * Holds one factory function per node type, entered by static KXCoreStackFallbackNode objects at
 * load time and called later to make a plain node of that type.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackFallbackNodes.h"

#include <map>

namespace {

using Factory = KXCoreStackNode* (*)();

std::map<KXCoreStackNodeType, Factory>& fallbacks()
{
    // Built on first use, because static objects in other source files register here and their
    // order of initialisation isn't fixed; a plain global might not exist yet.
    static std::map<KXCoreStackNodeType, Factory> sFallbacks;
    return sFallbacks;
}

bool hasFallbackClass(KXCoreStackNodeType type)
{
    switch (type) {
    case kKXCoreStackNodeTypeGroup:
    case kKXCoreStackNodeTypeBundle:
    case kKXCoreStackNodeTypeItem:
    case kKXCoreStackNodeTypeMaskGroup:
    case kKXCoreStackNodeTypeLayerGroup:
    case kKXCoreStackNodeTypeStrokeGroup:
    case kKXCoreStackNodeTypeStrokeBundle:
    case kKXCoreStackNodeTypeMaskSubGroup: return true;
    default: return false;
    }
}

} // namespace

KXCoreStackFallbackNode::KXCoreStackFallbackNode(KXCoreStackNodeType type, KXCoreStackNode* (*factory)())
{
    // Mask bundles and layers load only through the registry, so they have no fallback.
    if (hasFallbackClass(type))
        fallbacks().try_emplace(type, factory);
}

KXCoreStackNode* KXCoreStackCreateFallbackNode(KXCoreStackNodeType type)
{
    // find, unlike operator[], adds no null factory for an unknown type.
    const auto found = fallbacks().find(type);
    return found == fallbacks().end() ? nullptr : found->second();
}
