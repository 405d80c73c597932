#pragma once

#include <QLocale>
#include <QStandardPaths>

/// The library's locale: one that writes numbers without group separators. The static members ask the default locale.
class KXQtLocale : public QLocale {
public:
    KXQtLocale();
    KXQtLocale(QLocale::Language language, QLocale::Country territory);

    static QLocale::Language getCurrentLanguage();
    static bool isEnglish();
    static bool isGermanLanguage();
    static bool isSpanishLanguage();
    static bool usesMetric();

    /// Replaces every "." with the locale's decimal point.
    static QString convertDecimalChar(const QString& text);

    /// The language tag of `locale`, such as "en-US".
    static QString standardizeName(const QLocale& locale);

    /// Finds the user's first interface language, which `preferredLanguage` returns from then on.
    static void initialize();
    static QLocale::Language preferredLanguage();

    /// The name that the desktop shows for a standard folder.
    static QString getLocalizedDirectoryLabel(QStandardPaths::StandardLocation location);

protected:
    static QString getLocalizedDirectoryLabel(const QString& path);
};
