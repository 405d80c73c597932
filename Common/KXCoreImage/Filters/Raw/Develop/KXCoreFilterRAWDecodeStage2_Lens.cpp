/*
 * Moves a photo's lens corrections between the stored parameters and the proxy builder, and has
 * them looked up the first time a photo needs them. LoadLensParams carries them from the
 * parameters to the builder. updateLensData works the other way: KXLensMgr matches the camera and
 * lens, and SaveLensParams writes what the builder then holds back to the parameters. One table of
 * float fields drives both directions, so reading and writing cannot pair a key with different
 * fields.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"

#include "Common/KXCoreImage/Filters/Raw/Develop/KXLensMgr.h"
#include "Platform/Core/KXMutex.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawlix.h"

// The lens-correction record lives in the parameters, so that it is saved with the photo, and is copied into the
// proxy builder, where the stages read it, each time the chain is built.

namespace {

using FloatField = float KXRAWLENSPARAMS::*;

/// The record's floats and their keys, in the record's order.
constexpr std::pair<CFStringRef, FloatField> kFloatFields[] {
    {kKXDevelopLensParamCameraCrop, &KXRAWLENSPARAMS::cameraCrop},
    {kKXDevelopLensParamLensCrop, &KXRAWLENSPARAMS::lensCrop},
    {kKXDevelopLensParamDistParamA, &KXRAWLENSPARAMS::distParamA},
    {kKXDevelopLensParamDistParamB, &KXRAWLENSPARAMS::distParamB},
    {kKXDevelopLensParamDistParamC, &KXRAWLENSPARAMS::distParamC},
    {kKXDevelopLensParamDistParamD, &KXRAWLENSPARAMS::distParamD},
    {kKXDevelopLensParamDistK1, &KXRAWLENSPARAMS::distK1},
    {kKXDevelopLensParamDistAddParamA, &KXRAWLENSPARAMS::distAddParamA},
    {kKXDevelopLensParamDistAddParamB, &KXRAWLENSPARAMS::distAddParamB},
    {kKXDevelopLensParamVigK1, &KXRAWLENSPARAMS::vigK1},
    {kKXDevelopLensParamVigK2, &KXRAWLENSPARAMS::vigK2},
    {kKXDevelopLensParamVigK3, &KXRAWLENSPARAMS::vigK3},
    {kKXDevelopLensParamTcaBr, &KXRAWLENSPARAMS::tcaBr},
    {kKXDevelopLensParamTcaCr, &KXRAWLENSPARAMS::tcaCr},
    {kKXDevelopLensParamTcaVr, &KXRAWLENSPARAMS::tcaVr},
    {kKXDevelopLensParamTcaBb, &KXRAWLENSPARAMS::tcaBb},
    {kKXDevelopLensParamTcaCb, &KXRAWLENSPARAMS::tcaCb},
    {kKXDevelopLensParamTcaVb, &KXRAWLENSPARAMS::tcaVb},
    {kKXDevelopLensParamKr, &KXRAWLENSPARAMS::kr},
    {kKXDevelopLensParamKb, &KXRAWLENSPARAMS::kb},
};

} // namespace

KXRAWLENSPARAMS KXCoreFilterRAWDecodeStage2::lensParamsFromParameters() const
{
    KXRAWLENSPARAMS params;
    params.manual = paramBool(kKXDevelopLensParamManual);
    params.model = paramInt(kKXDevelopLensParamModel);
    // A float left out of kFloatFields would be neither read nor saved, so a new float field needs
    // an entry there. The bool and the int are handled by hand in both directions.
    for (const auto& [key, field] : kFloatFields)
        params.*field = paramFloat(key);
    return params;
}

void KXCoreFilterRAWDecodeStage2::LoadLensParams()
{
    // A missing key means that no lens lookup has been stored yet. Once SaveLensParams has written
    // it, even as false, the lookup is not repeated and the stored values stand. This runs before
    // the lock below is taken, because SaveLensParams takes the same mutex itself.
    if (!hasParam(kKXDevelopAutoLensCorrection))
        updateLensData(true);
    const bool automatic = paramBool(kKXDevelopAutoLensCorrection);
    const KXRAWLENSPARAMS params = lensParamsFromParameters();
    if (KXRawProxyBuilder* proxy = rawProxy()) {
        const StMutexLocker lock(rawData()->mutex());
        proxy->setAutoLensCorrection(automatic);
        proxy->setLensParams(params);
    }
}

void KXCoreFilterRAWDecodeStage2::SaveLensParams(const KXRAWLENSPARAMS& params, bool automatic)
{
    setParamBool(kKXDevelopAutoLensCorrection, automatic);
    setParamBool(kKXDevelopLensParamManual, params.manual);
    setParamInt(kKXDevelopLensParamModel, params.model);
    for (const auto& [key, field] : kFloatFields)
        setParamFloat(key, params.*field);
}

// Without a builder nothing is written, so the key that LoadLensParams tests stays absent and a
// later load tries the lookup again.
void KXCoreFilterRAWDecodeStage2::SaveLensParams()
{
    const KXRawProxyBuilder* proxy = rawProxy();
    if (!proxy)
        return;
    KXRAWLENSPARAMS params;
    bool automatic = false;
    {
        // The lock covers only the copying out of the builder; the parameters are written after it
        // is released.
        const StMutexLocker lock(rawData()->mutex());
        params = proxy->lensParams();
        automatic = proxy->autoLensCorrection();
        KXRawlixDumpKXRAWLENSPARAMS(params, "KXCoreFilterRAWDecodeStage2::SaveLensParams");
    }
    SaveLensParams(params, automatic);
}

// Clears the builder alone. The parameters keep their values, so the next LoadLensParams puts them
// back.
void KXCoreFilterRAWDecodeStage2::ResetLensParams()
{
    if (KXRawProxyBuilder* proxy = rawProxy()) {
        const StMutexLocker lock(rawData()->mutex());
        proxy->setAutoLensCorrection(false);
        proxy->setLensParams(KXRAWLENSPARAMS());
    }
}

void KXCoreFilterRAWDecodeStage2::updateLensData(bool automatic)
{
    _KXRawlixLensData lens;
    lens.cameraMaker = cameraMaker();
    lens.cameraModel = cameraModel();
    lens.lensMaker = lensMaker();
    lens.lensModel = lensModel();
    lens.aperture = lensAperture();
    lens.focalLength = lensFocalLength();
    lens.focalLengthIn35mm = lensFocalLengthIn35mm();
    // An unknown lens is no failure: the builder is then left without corrections, and that is what is kept.
    KXLensMgr::sharedInstance()->setLensData(rawData(), lens, automatic);
    // Must follow setLensData, as it reads the result from the builder. The flag that gets stored
    // is therefore the builder's, not the argument given here.
    SaveLensParams();
}
