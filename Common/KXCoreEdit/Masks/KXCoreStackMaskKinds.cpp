/*
 * Fills the shared mask database from a fixed table that pairs each mask ID with the class ID and
 * factory of the bundle class behind it. Registration walks the table in order and makes each
 * class known to the node registry. It then creates a short-lived bundle by class ID and asks it
 * for its display name and composite operations. The definition built from those answers goes into
 * the database.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBlur.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBrush.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBug.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleChisel.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleDepthEstimation.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleFlatten.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleInvert.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLine.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLuminosity.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundlePixelBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRasterBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRefine.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRefineV2.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleSubGroup.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleSubjectBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskDB.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroupLegacy.h"
#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>

namespace {

/// One mask kind of the registry: its mask ID, its class ID and how to make it.
struct MaskKind {
    KXCoreStackMaskID maskID;
    // Points at the bundle class's own `kClassID`; the entry neither copies nor frees the text.
    const char* classID;
    KXCoreStackNode::Factory factory;
};

template <class Bundle>
MaskKind kind(KXCoreStackMaskID maskID)
{
    // The lambda captures nothing, because the template argument already fixes the class it
    // creates. The cast gives the factories of all bundle classes the same return type.
    return {maskID, Bundle::kClassID, [] { return static_cast<KXCoreStackNode*>(new Bundle); }};
}

/// In the order in which the kinds are registered: 1 to 20, 31, 21 to 30.
std::vector<MaskKind> maskKinds()
{
    using DB = KXCoreStackMaskDB;
    // Mask IDs differ from entry to entry, but a class may repeat: `KXCoreStackMaskBundleBug`
    // serves both the linear and the radial gradient.
    return {
        kind<KXCoreStackMaskBundlePortrait>(DB::kMaskIDPortrait),
        kind<KXCoreStackMaskBundleBrush>(DB::kMaskIDBrush),
        kind<KXCoreStackMaskBundleInvert>(DB::kMaskIDInvert),
        kind<KXCoreStackMaskBundleColor>(DB::kMaskIDColor),
        kind<KXCoreStackMaskBundleLuminosity>(DB::kMaskIDLuminosity),
        kind<KXCoreStackMaskBundleDepthEstimation>(DB::kMaskIDDepthEstimation),
        kind<KXCoreStackMaskBundleSubject>(DB::kMaskIDSubject),
        kind<KXCoreStackMaskBundleBackground>(DB::kMaskIDBackground),
        kind<KXCoreStackMaskBundlePowerLines>(DB::kMaskIDPowerLines),
        kind<KXCoreStackMaskBundleDust>(DB::kMaskIDDust),
        kind<KXCoreStackMaskBundleMaskAI>(DB::kMaskIDMaskAI),
        kind<KXCoreStackMaskBundleSegmentAnything>(DB::kMaskIDSegmentAnything),
        kind<KXCoreStackMaskBundleChisel>(DB::kMaskIDChisel),
        kind<KXCoreStackMaskBundleBlur>(DB::kMaskIDBlur),
        kind<KXCoreStackMaskBundleRefine>(DB::kMaskIDRefine),
        kind<KXCoreStackMaskBundleRefineV2>(DB::kMaskIDRefineV2),
        kind<KXCoreStackMaskBundleBug>(DB::kMaskIDLinearGradient),
        kind<KXCoreStackMaskBundleBug>(DB::kMaskIDRadialGradient),
        kind<KXCoreStackMaskBundleRaster>(DB::kMaskIDRaster),
        kind<KXCoreStackMaskBundleSky>(DB::kMaskIDSky),
        kind<KXCoreStackMaskBundleSky2>(DB::kMaskIDSky2),
        kind<KXCoreStackMaskBundleFlatten>(DB::kMaskIDFlatten),
        kind<KXCoreStackMaskBundleLine>(DB::kMaskIDLine),
        kind<KXCoreStackMaskBundleColorRange>(DB::kMaskIDColorRange),
        kind<KXCoreStackMaskBundleQuickMask>(DB::kMaskIDQuickMask),
        kind<KXCoreStackMaskBundleSubGroupBlur>(DB::kMaskIDSubGroupBlur),
        kind<KXCoreStackMaskBundleSubGroupRefine>(DB::kMaskIDSubGroupRefine),
        kind<KXCoreStackMaskBundleSubGroupChisel>(DB::kMaskIDSubGroupChisel),
        kind<KXCoreStackMaskBundleMaskAI2>(DB::kMaskIDMaskAI2),
        kind<KXCoreStackMaskBundleQuickMaskAI>(DB::kMaskIDQuickMaskAI),
        kind<KXCoreStackMaskBundleLegacyGroup>(DB::kMaskIDLegacyGroup),
    };
}

} // namespace

// Stops at the first kind whose instance is not a mask bundle. Nothing is rolled back, so the
// kinds before it stay registered and in the database.
int KXCoreStackMaskDB::registerMaskKinds()
{
    KXCoreStackMaskDB* db = sharedInstance();
    for (const MaskKind& kind : maskKinds()) {
        const QString classID = QString::fromLatin1(kind.classID);
        // Has to precede `createInstance`, which is given nothing but this ID to find the class
        // by. The class shared by the two gradients passes here twice, with factories that do the
        // same.
        KXCoreStackNode::registerNode(classID, kind.factory);
        // Needed for one turn of the loop only; adopting it drops its reference when the turn
        // ends.
        KXSharedPtrCpp<KXCoreStackNode> node = KXAdopt(KXCoreStackNode::createInstance(classID));
        const auto* bundle = dynamic_cast<const KXCoreStackMaskBundle*>(node.get());
        KX_REQUIRE(bundle, kKXErrMemory);
        QString name = bundle->displayName();
        // Both gradients come from one class, and a fresh instance is not told which mask ID it
        // stands for, so its own name could not tell them apart. The text is translated here,
        // once, with the translators installed at this moment.
        if (kind.maskID == kMaskIDLinearGradient)
            name = QCoreApplication::translate("PCStackCtrlr", "Linear Gradient");
        else if (kind.maskID == kMaskIDRadialGradient)
            name = QCoreApplication::translate("PCStackCtrlr", "Radial Gradient");
        db->add(KXCoreStackMaskDef(name, classID, kind.maskID, bundle->supportedCompositeOps()));
    }
    return kKXNoError;
}
