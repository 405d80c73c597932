#pragma once

#include <QString>

#include <string>

/// Whether `uuid` has the one form that the settings service gives records and categories: 36 characters, hexadecimal
/// digits in groups of 8-4-4-4-12 joined by "-". Only such a uuid becomes a key of the preset store or a file name, so
/// a uuid read from a file, the clipboard or a peer that lacks this form is replaced by a new one, never used.
bool KXNDIsValidUuid(const std::string& uuid);
bool KXNDIsValidUuid(const QString& uuid);

/// A new random uuid in that form, in lower case.
std::string KXNDCreateUuid();
