/*
 * Makes the AI denoise bundle follow one process-wide enable default, which the constructor, a
 * reset and a load from bundle info each apply. Changing the default leaves bundles that exist
 * already as they are.
 */
#include "Common/KXCoreImage/Bundles/KXCoreStackBundleDenoiseAI.h"

#include "Common/KXCoreImage/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreImage/Bundles/PCModel.h"

#include <atomic>

namespace {

// Atomic, so threads may set and read it without a lock.
std::atomic<bool> sDefaultEnableState = false;

} // namespace

const KXCoreStackBundleKind KXCoreStackBundleDenoiseAI::kKind {
    .classIDs = {PCModel::kBundleDenoiseAI},
    .className = "KXCoreStackBundleDenoiseAI",
    .items = {{"KXCoreFilterDenoiseAI"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleDenoiseAI);

KXCoreStackBundleDenoiseAI::KXCoreStackBundleDenoiseAI()
{
    setEnabled(sDefaultEnableState);
}

void KXCoreStackBundleDenoiseAI::setDefaultEnableState(bool enabled)
{
    sDefaultEnableState = enabled;
}

bool KXCoreStackBundleDenoiseAI::defaultEnableState()
{
    return sDefaultEnableState;
}

int KXCoreStackBundleDenoiseAI::reset()
{
    // The base reset runs first, so the default has the last word.
    KX_TRY(KXCoreStackBundle::reset());
    setEnabled(sDefaultEnableState);
    return kKXNoError;
}

int KXCoreStackBundleDenoiseAI::initWithBundleInfo(KXCoreStackBundleInfo* info)
{
    KX_TRY(KXCoreStackBundle::initWithBundleInfo(info));
    setEnabled(sDefaultEnableState);
    return kKXNoError;
}
