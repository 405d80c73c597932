/*
 * Copies and describes a render record; the copy constructor starts from default members and hands
 * over to assignment, so both follow the same rule on what is shared.
 */
#include "Common/KXCoreImage/Engine/KXCoreImageStep.h"

KXCoreImageStep::KXCoreImageStep(const KXCoreImageStep& other)
    : CBaseCore(other)
{
    *this = other;
}

KXCoreImageStep& KXCoreImageStep::operator=(const KXCoreImageStep& other)
{
    mImage = other.mImage;
    mStep = other.mStep;
    mTexture = other.mTexture;
    return *this;
}

QString KXCoreImageStep::info() const
{
    return QStringLiteral("Step: %1 Image: 0x%2 Name %3")
        .arg(mStep)
        .arg(quintptr(mImage.get()), 0, 16)
        .arg(mImage ? QString::fromStdString(mImage->name()) : QString());
}
