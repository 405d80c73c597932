#pragma once

#include "Platform/Foundation/CFString.h"

/// The text in the user's language, from the host's Qt translators (context "KXLocale"), or else the text itself.
/// The result is borrowed and stays valid, so this is for constant texts.
CFStringRef KXLocaleGetString(CFStringRef text);

/// The user's language as its ISO 639 code, such as "de"; "en" when none is set.
QString KXLocaleGetDefaultLanguageCode();
