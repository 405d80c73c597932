#include "Common/Config/IKXHostConfig.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDenoiseAI.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayerText.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskDB.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupHeal.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupPortrait.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupRetouch.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecode.h"
#include "Common/KXCoreML/Features/KXCoreMLDenoise.h"
#include "Common/KXCoreML/Features/KXCoreMLImageMatting.h"
#include "Common/KXCoreML/Features/KXSubjectMask.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

int PCStackCtrlr::registerModel(IKXHostConfig* hostConfig)
{
    KXCoreFilterRAWDecode::initialize(hostConfig ? hostConfig->product() : nullptr);
    // The imaging core's proxies ask the engine for their sharpened pixels through this.
    KXImageSetSharpenPixelsCB(&KXCoreImageUtils::CreateSharpenedProxyPixels);
    KXAIQuickMask::loadTextLists();
    KXCoreStackNode::registerNode(QLatin1String(PCStackLayer::kClassID), [] { return new PCStackLayer; });
    KXCoreStackNode::registerNode(QLatin1String(PCStackLayerText::kClassID), [] { return new PCStackLayerText; });
    // The groups that are more than a chain of bundles: they replay, heal or find faces themselves.
    KXCoreStackNode::registerNode(QLatin1String(PCModel::kGroupRetouch), [] { return new KXCoreStackGroupRetouch; });
    KXCoreStackNode::registerNode(QLatin1String(PCModel::kGroupHealingBrush), [] { return new KXCoreStackGroupHeal; });
    KXCoreStackNode::registerNode(QStringLiteral("group_portrait"), [] { return new KXCoreStackGroupPortrait; });
    registerModelMask(hostConfig);

    for (const PCModel::Module& module : PCModel::kCatalogueModules) {
        KXCoreStackBundleInfoMgr* raw = nullptr;
        if (const int status = PCModel::createModuleBundleInfoMgr(module, raw); status != kKXNoError)
            return KX_LOGGED(status);
        const KXSharedPtrCpp<KXCoreStackBundleInfoMgr> manager = KXAdopt(raw);
        if (const int status = registerBundleInfoMgr(QLatin1String(module.groupClassID), manager.get());
            status != kKXNoError)
            return KX_LOGGED(status);
    }
    registerInstance(QLatin1String(kClassID), [] { return new PCStackCtrlr; });
    registerInstance(QLatin1String(PCStackCtrlrDoc::kStackCtrlrClassID), [] { return new PCStackCtrlrDoc; });
    KXCoreStackBundleColorTone::initStatics();
    KXCoreStackBundleDenoiseAI::setDefaultEnableState(hostConfig && hostConfig->denoiseAIEnabledByDefault());
    // The model configurations of the AI features: the quick mask, subject selection, image matting, denoise and
    // segment anything.
    KXAIQuickMask::registerConfig();
    KXSubjectMask::registerConfig();
    KXCoreMLImageMatting::registerConfig();
    KXCoreMLDenoise::registerModel(hostConfig);
    (void)KX_LOGGED(KXCoreMLSegmentAnything::registerModel(hostConfig));
    return kKXNoError;
}

int PCStackCtrlr::registerModelMask(IKXHostConfig*)
{
    KXCoreStackMaskDB::registerMaskKinds();
    return kKXNoError;
}
