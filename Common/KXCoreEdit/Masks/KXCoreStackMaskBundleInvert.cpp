/*
 * Builds a mask with an invert filter at index 0, logging a failed insertion.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleInvert.h"

#include <QObject>

KXCoreStackMaskBundleInvert::KXCoreStackMaskBundleInvert()
{
    (void)KX_LOGGED(insertFilterWithClassNameAtIndex(CFSTR("KXCoreFilterInvert"), nullptr, 0));
    setClassID(kClassID);
    setDefaultName(QObject::tr("Invert"));
}
