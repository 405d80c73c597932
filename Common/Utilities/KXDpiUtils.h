#pragma once

class QPainter;

/// Adapts the host's interface to the screen's scale. Everything but the first two members needs the application
/// object.
class KXDpiUtils {
public:
    static void setHighDpiEnabled(bool enabled);

    /// Switches on Qt's per-monitor scaling if `setHighDpiEnabled` asked for it. Call it before the application
    /// object is made. The argument has no effect.
    static void configureDpiForMonitors(bool);

    /// At least 1.
    static float devicePixelRatioF();
    /// Truncated, and at least 1.
    static int devicePixelRatio();
    static bool isAtLeast2x();
    static bool isAtLeast3x();
    /// The ratio's fractional part: 0.5 at 150 per cent.
    static float fractionalScalingDiff();
    static bool hasMultipleMonitors();
    static bool canUseHighDpiImages();

    static float fontRatio();
    static int scaleFontPointSize(int pointSize);

    /// Smooths scaled pixmaps, unless they are sure to land on whole pixels.
    static void configureQPainterForDpi(QPainter* painter);
};
