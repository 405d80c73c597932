#include "Common/Utilities/KXQtLocale.h"

#include "Common/Utilities/KXQtSysInfo.h"

#include <QDir>

#include <atomic>

namespace {

std::atomic<QLocale::Language> sPreferredLanguage = QLocale::AnyLanguage;

} // namespace

KXQtLocale::KXQtLocale()
{
    setNumberOptions(numberOptions() | OmitGroupSeparator);
}

KXQtLocale::KXQtLocale(QLocale::Language language, QLocale::Country territory)
    : QLocale(language, territory)
{
    setNumberOptions(numberOptions() | OmitGroupSeparator);
}

QLocale::Language KXQtLocale::getCurrentLanguage()
{
    return KXQtLocale().language();
}

bool KXQtLocale::isEnglish()
{
    return getCurrentLanguage() == English;
}

bool KXQtLocale::isGermanLanguage()
{
    return getCurrentLanguage() == German;
}

bool KXQtLocale::isSpanishLanguage()
{
    return getCurrentLanguage() == Spanish;
}

bool KXQtLocale::usesMetric()
{
    return KXQtLocale().measurementSystem() == MetricSystem;
}

QString KXQtLocale::convertDecimalChar(const QString& text)
{
    return QString(text).replace('.', KXQtLocale().decimalPoint());
}

QString KXQtLocale::standardizeName(const QLocale& locale)
{
    const QStringList parts = locale.name().split('_');
    return parts.size() == 2 ? QStringLiteral("%1-%2").arg(parts[0].toLower(), parts[1].toUpper()) : parts.join('-');
}

void KXQtLocale::initialize()
{
    const QStringList tags = system().uiLanguages();
    sPreferredLanguage = tags.isEmpty() ? system().language() : QLocale(tags.first()).language();
}

QLocale::Language KXQtLocale::preferredLanguage()
{
    return sPreferredLanguage;
}

QString KXQtLocale::getLocalizedDirectoryLabel(QStandardPaths::StandardLocation location)
{
    if (KXQtSysInfo::isMacPlatform()) {
        return QStandardPaths::displayName(location);
    }
    return getLocalizedDirectoryLabel(QStandardPaths::writableLocation(location));
}

QString KXQtLocale::getLocalizedDirectoryLabel(const QString& path)
{
    // The user's XDG folders carry their translated names on disk.
    return path.isEmpty() ? QString() : QDir(path).dirName();
}
