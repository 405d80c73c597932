#pragma once

#include "Common/KXCoreImage/Engine/KXCoreStackMaskTypes.h"

#include <QString>

#include <map>
#include <vector>

/// One kind of mask that the application offers.
struct KXCoreStackMaskDef {
    KXCoreStackMaskDef() = default;
    KXCoreStackMaskDef(QString name, QString classID, KXCoreStackMaskID maskID, KXCoreStackMaskCompositeOps ops)
        : name(std::move(name))
        , classID(std::move(classID))
        , maskID(maskID)
        , supportedCompositeOps(ops)
    {
    }

    /// Translated.
    QString name;
    /// The node registry's key of the mask bundle class.
    QString classID;
    KXCoreStackMaskID maskID = kKXCoreStackMaskIDNone;
    KXCoreStackMaskCompositeOps supportedCompositeOps;
};

/// The kinds of mask of the process: a definition per mask ID, the mask ID of each class ID, and the order of the
/// further-masks menu. The model registration fills it once on the start-up thread before the first document; it is
/// only read afterwards, and has no lock of its own.
class KXCoreStackMaskDB {
public:
    /// The mask IDs, as the model registration numbers the kinds.
    enum : KXCoreStackMaskID {
        kMaskIDSeparator = 0,
        kMaskIDPortrait = 1,
        kMaskIDBrush = 2,
        kMaskIDInvert = 3,
        kMaskIDColor = 4,
        kMaskIDLuminosity = 5,
        kMaskIDDepthEstimation = 6,
        kMaskIDSubject = 7,
        kMaskIDBackground = 8,
        kMaskIDPowerLines = 9,
        kMaskIDDust = 10,
        kMaskIDMaskAI = 11,
        kMaskIDSegmentAnything = 12,
        kMaskIDChisel = 13,
        kMaskIDBlur = 14,
        kMaskIDRefine = 15,
        kMaskIDRefineV2 = 16,
        kMaskIDLinearGradient = 17,
        kMaskIDRadialGradient = 18,
        kMaskIDRaster = 19,
        kMaskIDSky = 20,
        kMaskIDFlatten = 21,
        kMaskIDLine = 22,
        kMaskIDColorRange = 23,
        kMaskIDQuickMask = 24,
        kMaskIDSubGroupBlur = 25,
        kMaskIDSubGroupRefine = 26,
        kMaskIDSubGroupChisel = 27,
        kMaskIDMaskAI2 = 28,
        kMaskIDQuickMaskAI = 29,
        kMaskIDLegacyGroup = 30,
        kMaskIDSky2 = 31,
    };

    KXCoreStackMaskDB();

    static KXCoreStackMaskDB* sharedInstance();
    /// Registers the node factory of every mask kind under its class ID and adds its definition to the shared
    /// registry, as the model registration does once before the first document. Later calls change nothing.
    static int registerMaskKinds();

    /// The first definition of a mask ID, and the first mask ID of a class ID, win.
    void add(const KXCoreStackMaskDef& definition);
    /// kKXCoreStackMaskIDNone for a class ID that isn't registered.
    KXCoreStackMaskID classIDToMaskID(const QString& classID) const;
    /// A copy of the definition of each entry of the further-masks menu, in order; mask ID 0 is a separator.
    std::vector<KXCoreStackMaskDef> moreMenuDefs() const;

private:
    /// The definition of the mask ID, or an empty one.
    KXCoreStackMaskDef definition(KXCoreStackMaskID maskID) const;

    std::map<KXCoreStackMaskID, KXCoreStackMaskDef> mDefinitions;
    std::map<QString, KXCoreStackMaskID> mClassIDs;
    std::vector<KXCoreStackMaskID> mMoreMenuOrder;
};
