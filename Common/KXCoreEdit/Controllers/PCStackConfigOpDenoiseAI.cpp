/*
 * Does pixel work on a copy of a layer's stack controller and brings the outcome to the real one
 * in finalize. In both operations initialize makes the copy in mTemp, run works on mTemp, and
 * finalize updates mCtrlr, so the calls have to come in that order. The noise reduction copies its
 * bundle state back; the chroma operation reloads the real controller's mips.
 */
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpDenoiseAI.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDenoiseAI.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLocale.h"

namespace {

int makeCopy(PCStackCtrlr* ctrlr, KXSharedPtrCpp<PCStackCtrlr>& copy)
{
    KXCoreStackCtrlr* made = nullptr;
    KX_TRY(ctrlr->createCopy(made, KXCoreStackCopyParams {}));
    // createCopy hands over a reference, which is adopted here, not retained again. The cast
    // relies on the copy of a PCStackCtrlr being one too.
    copy = KXAdopt(static_cast<PCStackCtrlr*>(made));
    return kKXNoError;
}

} // namespace

PCStackConfigOpDenoiseAI::PCStackConfigOpDenoiseAI() = default;
PCStackConfigOpDenoiseAI::~PCStackConfigOpDenoiseAI() = default;

int PCStackConfigOpDenoiseAI::initialize(PCStackCtrlr* ctrlr, bool initialize)
{
    KX_REQUIRE(ctrlr && ctrlr->rawData(), kKXErrNoObject);
    KXSharedPtrCpp<PCStackCtrlr> copy;
    // Copied before a member is changed, so a failed copy leaves the operation as it was.
    KX_TRY(makeCopy(ctrlr, copy));
    setStackCtrlr(ctrlr);
    mTemp = std::move(copy);
    mInitialize = initialize;
    return kKXNoError;
}

void PCStackConfigOpDenoiseAI::setStackCtrlr(PCStackCtrlr* ctrlr)
{
    mCtrlr = KXRetain(ctrlr);
}

void PCStackConfigOpDenoiseAI::setTempStackCtrlr(PCStackCtrlr* ctrlr)
{
    mTemp = KXRetain(ctrlr);
}

QString PCStackConfigOpDenoiseAI::title()
{
    // A product name; it isn't translated.
    return QStringLiteral("Hushlet AI");
}

int PCStackConfigOpDenoiseAI::run()
{
    auto* bundle = static_cast<KXCoreStackBundleDenoiseAI*>(mTemp->denoiseAIBundle());
    // With the bundle off, or noise and sharpening disabled on the copy, nothing is begun, yet
    // applyAdjustment below still runs unless mInitialize is set.
    if (bundle->enabled() && !mTemp->disableNoiseAndSharpen())
        KX_TRY(
            bundle->beginAdjustment(mTemp->rawData(), mTemp->orientation(), mInitialize, mTemp->maxCPUs(), progress()));
    if (mInitialize)
        return kKXNoError;
    // The pixel cache passed is the real controller's, not the copy's.
    return KX_LOGGED(bundle->applyAdjustment(mTemp->maxCPUs(), progress(), mCtrlr->cachePixels()));
}

int PCStackConfigOpDenoiseAI::finalize()
{
    auto* from = static_cast<KXCoreStackBundleDenoiseAI*>(mTemp->denoiseAIBundle());
    auto* to = static_cast<KXCoreStackBundleDenoiseAI*>(mCtrlr->denoiseAIBundle());
    KX_TRY(to->copyDenoiseState(from));
    // Original pixels already held by the real controller are kept; the copy's fill the place just
    // when it has none.
    if (mTemp->originalChromaPixels() && !mCtrlr->originalChromaPixels())
        mCtrlr->setOriginalChromaPixels(mTemp->originalChromaPixels());
    return kKXNoError;
}

PCStackConfigOpRebuildChroma::PCStackConfigOpRebuildChroma() = default;
PCStackConfigOpRebuildChroma::~PCStackConfigOpRebuildChroma() = default;

int PCStackConfigOpRebuildChroma::initialize(PCStackCtrlr* ctrlr)
{
    KXSharedPtrCpp<PCStackCtrlr> copy;
    KX_TRY(makeCopy(ctrlr, copy));
    setStackCtrlr(ctrlr);
    mTemp = std::move(copy);
    return kKXNoError;
}

void PCStackConfigOpRebuildChroma::setStackCtrlr(PCStackCtrlr* ctrlr)
{
    mCtrlr = KXRetain(ctrlr);
}

void PCStackConfigOpRebuildChroma::setTempStackCtrlr(PCStackCtrlr* ctrlr)
{
    mTemp = KXRetain(ctrlr);
}

QString PCStackConfigOpRebuildChroma::title()
{
    return KXLocaleGetString(CFSTR("Rendering"))->toQString();
}

int PCStackConfigOpRebuildChroma::run()
{
    __KXProgress* progress = this->progress();
    if (progress)
        KX_TRY(KXProgressDoProgressBeginNextStage(progress, title(), 1));
    // A failed restore leaves the stage open.
    KX_TRY(mTemp->restoreOriginalChromaPixels(progress));
    if (progress) {
        KX_TRY(KXProgressDoProgressUpdateStage(progress, 1));
        KX_TRY(KXProgressDoProgressEndStage(progress));
    }
    return kKXNoError;
}

int PCStackConfigOpRebuildChroma::finalize()
{
    // Mips that are missing or not valid are left alone, and that counts as success.
    if (KXCoreStackMips* mips = mCtrlr->chromaMips(); mips && mips->isValid())
        KX_TRY(mips->reload());
    return kKXNoError;
}
