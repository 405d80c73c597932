#include "Common/Utilities/KXQtSysInfo.h"

#include "Platform/System/KXSystemHardware.h"

#include <QGuiApplication>
#include <QHostInfo>
#include <QKeySequence>
#include <QScreen>
#include <QSysInfo>

namespace {

constexpr double kLargeFontDotsPerInch = 110.0;

} // namespace

bool KXQtSysInfo::isWinArm64()
{
    return isWinPlatform() && QSysInfo::buildCpuArchitecture() == "arm64";
}

QString KXQtSysInfo::osPlatform()
{
    return isWinPlatform() ? "Windows" : isMacPlatform() ? "macOS" : "Linux";
}

QString KXQtSysInfo::osName()
{
    const QString name = QOperatingSystemVersion::current().name();
    return name.isEmpty() ? QSysInfo::prettyProductName() : name;
}

QString KXQtSysInfo::osVersion()
{
    const QOperatingSystemVersion version = QOperatingSystemVersion::current();
    if (version.type() == QOperatingSystemVersion::Unknown) {
        return QStringLiteral("10.0.26100");
    }
    return QVersionNumber(version.majorVersion(), version.minorVersion(), version.microVersion()).toString();
}

QString KXQtSysInfo::osBuildVersion()
{
    return QSysInfo::kernelVersion();
}

int KXQtSysInfo::cpuDescription(QString& description)
{
    return KXSystemGetProcessorName(description);
}

QString KXQtSysInfo::hwManufacture()
{
    using enum KXFirmwareValue;
    return windowsBiosValue({SystemManufacturer, BaseBoardManufacturer, BIOSVendor});
}

QString KXQtSysInfo::hwModel()
{
    using enum KXFirmwareValue;
    return windowsBiosValue({SystemProductName, SystemVersion, SystemFamily, BaseBoardProduct});
}

QString KXQtSysInfo::localHostName()
{
    return QHostInfo::localHostName();
}

QString KXQtSysInfo::resolution()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? QStringLiteral("%1x%2").arg(screen->geometry().width()).arg(screen->geometry().height())
                  : QString();
}

double KXQtSysInfo::refreshRate()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->refreshRate() : 0.0;
}

bool KXQtSysInfo::systemUsingLargeFonts()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->logicalDotsPerInchY() > kLargeFontDotsPerInch;
}

QKeySequence KXQtSysInfo::fullScreenKeySequence()
{
    return QKeySequence(Qt::Key_F11);
}

QKeySequence KXQtSysInfo::minimizeScreenKeySequence()
{
    return {};
}

QString KXQtSysInfo::windowsBiosValue(std::initializer_list<KXFirmwareValue> candidates)
{
    for (const KXFirmwareValue candidate : candidates) {
        const QString value = KXSystemGetFirmwareValue(candidate).trimmed();
        if (!isWindowsBiosPlaceholder(value)) {
            return value;
        }
    }
    return {};
}

bool KXQtSysInfo::isWindowsBiosPlaceholder(const QString& value)
{
    static const QStringList kPlaceholders = {"1.0",
                                              "Default string",
                                              "INVALID",
                                              "N/A",
                                              "None",
                                              "Not Applicable",
                                              "Not Available",
                                              "Not Specified",
                                              "OEM",
                                              "SKU",
                                              "System Manufacturer",
                                              "System Product Name",
                                              "System Version",
                                              "To Be Filled By O.E.M.",
                                              "To Be Filled By OEM",
                                              "Unknown"};
    return value.isEmpty() || kPlaceholders.contains(value, Qt::CaseInsensitive);
}
