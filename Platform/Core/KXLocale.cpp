#include "Platform/Core/KXLocale.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>

#include <mutex>

CFStringRef KXLocaleGetString(CFStringRef text)
{
    if (!text)
        return nullptr;

    // Kept by translation, so that a change of language is followed and earlier results stay valid.
    static std::mutex mutex;
    static auto& translations = *new QHash<QString, CFStringPtr>;

    const QString translation = QCoreApplication::translate("KXLocale", text->toStdString().c_str());
    const std::scoped_lock lock(mutex);
    CFStringPtr& string = translations[translation];
    if (!string)
        string = CFString::make(translation);
    return string;
}

QString KXLocaleGetDefaultLanguageCode()
{
    const QLocale::Language language = QLocale().language();
    return QLocale::languageToCode(language == QLocale::C ? QLocale::English : language);
}
