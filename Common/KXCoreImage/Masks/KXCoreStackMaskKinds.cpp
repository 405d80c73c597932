/*
 * Fills the mask registry from a table of kinds. For each entry it registers the factory under the
 * class ID, makes one instance through that ID, and reads from it the name and composite ops that
 * go into the registry. The first kind that gives no mask bundle ends the run with an error, and
 * the kinds before it stay registered.
 */
#include "Common/KXCoreImage/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreImage/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreImage/Masks/KXCoreStackMaskDB.h"
#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>

namespace {

/// One mask kind of the registry: its mask ID, its class ID and how to make it.
struct MaskKind {
    KXCoreStackMaskID maskID;
    const char* classID;
    KXCoreStackNode::Factory factory;
};

template <class Bundle>
KXCoreStackNode::Factory factoryOf()
{
    return [] { return static_cast<KXCoreStackNode*>(new Bundle); };
}

/// In the order in which the kinds are registered: 1 to 20, 31, 21 to 30.
std::vector<MaskKind> maskKinds()
{
    using DB = KXCoreStackMaskDB;
    return {
        {DB::kMaskIDColor, KXCoreStackMaskBundleColor::kClassID, factoryOf<KXCoreStackMaskBundleColor>()},
    };
}

} // namespace

int KXCoreStackMaskDB::registerMaskKinds()
{
    KXCoreStackMaskDB* db = sharedInstance();
    for (const MaskKind& kind : maskKinds()) {
        const QString classID = QString::fromLatin1(kind.classID);
        KXCoreStackNode::registerNode(classID, kind.factory);
        // The factory must be registered by now, as the instance is looked up by class ID. It is
        // only made to be asked for its properties, and is released at the end of the pass.
        KXSharedPtrCpp<KXCoreStackNode> node = KXAdopt(KXCoreStackNode::createInstance(classID));
        const auto* bundle = dynamic_cast<const KXCoreStackMaskBundle*>(node.get());
        KX_REQUIRE(bundle, kKXErrMemory);
        QString name = bundle->displayName();
        if (kind.maskID == kMaskIDLinearGradient)
            name = QCoreApplication::translate("KXCoreStackMaskBundleBug", "Linear Gradient");
        else if (kind.maskID == kMaskIDRadialGradient)
            name = QCoreApplication::translate("KXCoreStackMaskBundleBug", "Radial Gradient");
        db->add(KXCoreStackMaskDef(name, classID, kind.maskID, bundle->supportedCompositeOps()));
    }
    return kKXNoError;
}
