/*
 * Derives the interface's scaling decisions from the application's device pixel ratio and the
 * number of screens. Only the high-DPI flag is stored, so each call works from the current ratio.
 */
#include "Common/Utilities/KXDpiUtils.h"

#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

bool sIsHighDpiEnabled = false;

double applicationRatio()
{
    // Without a GUI application object the cast gives null, and the ratio counts as 1.
    const auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return application ? application->devicePixelRatio() : 1.0;
}

} // namespace

void KXDpiUtils::setHighDpiEnabled(bool enabled)
{
    sIsHighDpiEnabled = enabled;
}

void KXDpiUtils::configureDpiForMonitors(bool)
{
    if (sIsHighDpiEnabled) {
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
        // This policy keeps a ratio such as 1.5 instead of rounding it to a whole number.
        qputenv("QT_SCALE_FACTOR_ROUNDING_POLICY", "PassThrough");
    }
}

float KXDpiUtils::devicePixelRatioF()
{
    return std::max(static_cast<float>(applicationRatio()), 1.0f);
}

int KXDpiUtils::devicePixelRatio()
{
    return std::max(static_cast<int>(applicationRatio()), 1);
}

bool KXDpiUtils::isAtLeast2x()
{
    return devicePixelRatio() >= 2;
}

bool KXDpiUtils::isAtLeast3x()
{
    return devicePixelRatio() >= 3;
}

float KXDpiUtils::fractionalScalingDiff()
{
    const double ratio = applicationRatio();
    return static_cast<float>(ratio) - static_cast<float>(std::trunc(ratio));
}

bool KXDpiUtils::hasMultipleMonitors()
{
    return QGuiApplication::screens().size() > 1;
}

bool KXDpiUtils::canUseHighDpiImages()
{
    return hasMultipleMonitors() || devicePixelRatioF() > 1.0f;
}

float KXDpiUtils::fontRatio()
{
    return devicePixelRatioF() > 2.0f ? 2.0f / 3.0f : 0.75f;
}

int KXDpiUtils::scaleFontPointSize(int pointSize)
{
    const float scaled = static_cast<float>(pointSize) * fontRatio();
    // At ratio 3, 11 points scale to 7.33 and are rounded up to 8; at 2.5 they scale to the same
    // 7.33 but become 7.
    return static_cast<int>(isAtLeast3x() ? std::ceil(scaled) : std::round(scaled));
}

void KXDpiUtils::configureQPainterForDpi(QPainter* painter)
{
    // A ratio of 1 or 2 on a single screen leaves the painter's hint as it was.
    const bool isWholeRatio = devicePixelRatioF() == static_cast<float>(devicePixelRatio());
    if (painter && (!isWholeRatio || isAtLeast3x() || hasMultipleMonitors())) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
    }
}
