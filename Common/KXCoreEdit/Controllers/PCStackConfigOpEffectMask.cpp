/*
 * Generates the masks that three photo effects need, by calling the effect's own bundle from run.
 * The shared template holds the controller and bundle and builds the title; the subclasses pick
 * which masks to make. A bundle has to be set before run, which calls through it unchecked, while
 * title works without one.
 */
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpEffectMask.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDepthLighting.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDoubleExposure.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleMotion.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>

template <class Bundle>
int PCStackConfigOpEffectMask<Bundle>::initialize(PCStackCtrlr* ctrlr, Bundle* bundle)
{
    KX_REQUIRE(ctrlr && bundle, kKXErrBadParam);
    setStackCtrlr(ctrlr);
    setBundle(bundle);
    return kKXNoError;
}

template <class Bundle>
void PCStackConfigOpEffectMask<Bundle>::setStackCtrlr(PCStackCtrlr* ctrlr)
{
    mCtrlr = KXRetain(ctrlr);
}

template <class Bundle>
void PCStackConfigOpEffectMask<Bundle>::setBundle(Bundle* bundle)
{
    mBundle = KXRetain(bundle);
}

template <class Bundle>
QString PCStackConfigOpEffectMask<Bundle>::titleFor(const char* context, const char* what) const
{
    if (!mBundle)
        return QCoreApplication::translate(context, what);
    // The whole format is looked up, so a translation can move the name. For a bundle shown as
    // "Motion" and the text "Subject Mask" the key is "%1 - Subject Mask" and the untranslated
    // title "Motion - Subject Mask".
    const QString format = QCoreApplication::translate(context, (QByteArray("%1 - ") + what).constData());
    return format.arg(mBundle->displayName());
}

// The template's members are defined in this source file, so a further bundle type needs its own
// instantiation here or linking fails.
template class PCStackConfigOpEffectMask<KXCoreStackBundleDepthLighting>;
template class PCStackConfigOpEffectMask<KXCoreStackBundleDoubleExposure>;
template class PCStackConfigOpEffectMask<KXCoreStackBundleMotion>;

int PCStackConfigOpDepthLighting::run()
{
    KX_TRY(bundle()->generateDepthMask(progress()));
    return kKXNoError;
}

QString PCStackConfigOpDepthLighting::title()
{
    return titleFor("PCStackConfigOpDepthLighting", "Depth Mask");
}

int PCStackConfigOpDoubleExposure::run()
{
    // A failed depth mask returns before the subject mask is started.
    KX_TRY(bundle()->generateDepthMask(progress()));
    KX_TRY(bundle()->generateSubjectMask(progress()));
    return kKXNoError;
}

QString PCStackConfigOpDoubleExposure::title()
{
    return titleFor("PCStackConfigOpDoubleExposure", "Depth and Subject Masks");
}

int PCStackConfigOpMotion::run()
{
    KX_TRY(bundle()->generateSubjectMask(progress()));
    return kKXNoError;
}

QString PCStackConfigOpMotion::title()
{
    return titleFor("PCStackConfigOpMotion", "Subject Mask");
}
