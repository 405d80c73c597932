/*
 * Looks up mask definitions by mask ID, finds mask IDs by class ID, and lists the definitions for
 * a menu in a fixed order.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskDB.h"

KXCoreStackMaskDB::KXCoreStackMaskDB()
    : mMoreMenuOrder {kMaskIDSubject,         kMaskIDBackground,     kMaskIDSky2,           kMaskIDLuminosity,
                      kMaskIDDepthEstimation, kMaskIDColorRange,     kMaskIDSeparator,      kMaskIDQuickMaskAI,
                      kMaskIDBrush,           kMaskIDLinearGradient, kMaskIDRadialGradient, kMaskIDLine,
                      kMaskIDSeparator,       kMaskIDMaskAI2,        kMaskIDSeparator}
{
    add(KXCoreStackMaskDef());
}

KXCoreStackMaskDB* KXCoreStackMaskDB::sharedInstance()
{
    // Created on the first call; C++ makes that initialisation thread-safe.
    static KXCoreStackMaskDB instance;
    return &instance;
}

void KXCoreStackMaskDB::add(const KXCoreStackMaskDef& definition)
{
    // The first entry wins: adding a known mask ID again changes nothing. The two maps are filled
    // independently.
    mDefinitions.try_emplace(definition.maskID, definition);
    mClassIDs.try_emplace(definition.classID, definition.maskID);
}

KXCoreStackMaskID KXCoreStackMaskDB::classIDToMaskID(const QString& classID) const
{
    const auto found = mClassIDs.find(classID);
    return found == mClassIDs.end() ? kKXCoreStackMaskIDNone : found->second;
}

KXCoreStackMaskDef KXCoreStackMaskDB::definition(KXCoreStackMaskID maskID) const
{
    const auto found = mDefinitions.find(maskID);
    // An unknown ID gives a default definition, so callers never get a null.
    return found == mDefinitions.end() ? KXCoreStackMaskDef() : found->second;
}

std::vector<KXCoreStackMaskDef> KXCoreStackMaskDB::moreMenuDefs() const
{
    std::vector<KXCoreStackMaskDef> definitions;
    definitions.reserve(mMoreMenuOrder.size());
    // Separators repeat and unregistered IDs yield default definitions, so the list always matches
    // the order entry for entry.
    for (KXCoreStackMaskID maskID : mMoreMenuOrder)
        definitions.push_back(definition(maskID));
    return definitions;
}
