#pragma once

#include "Platform/Foundation/CFURL.h"

#include <string>

struct __KXProduct;

// What the service's diagnostic CSV reports share.

/// Between double quotes, with the quotes inside doubled.
std::string csvQuoted(const std::string& text);
std::string utf8StringFromCFString(CFStringRef string);
/// Local time to the second, as "2024-03-05 14:07:09".
std::string currentLocalTimestamp();
/// Copies the application log into the folder under a name of its own; failures are only logged.
void copyAppLogToReportFolder(__KXProduct* product, CFURLRef folder);
