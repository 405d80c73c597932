/*
 * Looks up the system's message for an error number and falls back to a translated text that shows
 * the number when there is none.
 */
#include "Common/Utilities/KXQtErrorText.h"

#include "Platform/System/KXSystemErrors.h"

KXQtErrorText* KXQtErrorText::instance()
{
    static auto* sInstance = new KXQtErrorText;
    return sInstance;
}

QString KXQtErrorText::getFileSystemErrorText(unsigned long error) const
{
    if (error == 0) {
        return {};
    }
    const QString message = KXSystemErrorMessage(error);
    return message.isEmpty() ? tr("Unknown File System Error (%1)").arg(error) : message;
}
