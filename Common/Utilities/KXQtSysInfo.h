#pragma once

#include <QOperatingSystemVersion>
#include <QString>

#include <initializer_list>

class QKeySequence;
enum class KXFirmwareValue;

/// Describes the machine and the build. The members that ask the screen belong on the GUI thread.
class KXQtSysInfo {
public:
    /// On Linux both are false. Where data has a "mac" and a "win" variant, choose with `isMacPlatform` alone.
    static constexpr bool isMacPlatform()
    {
        return QOperatingSystemVersion::currentType() == QOperatingSystemVersion::MacOS;
    }
    static constexpr bool isWinPlatform()
    {
        return QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows;
    }

    static constexpr bool catalinaOrGreater() { return false; }
    static constexpr bool highSierraOrGreater() { return false; }
    static constexpr bool windowsXPOrLess() { return false; }
    static constexpr bool windowOpacitySupported() { return true; }
    static constexpr bool isReleaseBuild() { return true; }
    static constexpr bool isDebugBuild() { return false; }
    static bool isWinArm64();

    static QString osPlatform();
    static QString osName();

    /// The "major.minor.micro" that minimum-version gates compare with. Gates exist for macOS and Windows only, so
    /// Linux answers with a fixed, current Windows version; `osName` and `osBuildVersion` describe the real system.
    static QString osVersion();
    static QString osBuildVersion();

    /// Returns 0, or an error with `description` unchanged.
    static int cpuDescription(QString& description);
    static QString hwManufacture();
    static QString hwModel();
    static QString localHostName();

    /// "WIDTHxHEIGHT" of the primary screen; empty without one.
    static QString resolution();
    /// 0 without a screen.
    static double refreshRate();
    static bool systemUsingLargeFonts();

    static QKeySequence fullScreenKeySequence();
    static QKeySequence minimizeScreenKeySequence();

private:
    /// The first of the values that the computer's maker has filled in.
    static QString windowsBiosValue(std::initializer_list<KXFirmwareValue> candidates);
    static bool isWindowsBiosPlaceholder(const QString& value);
};
