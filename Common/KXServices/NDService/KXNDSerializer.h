#pragma once

#include <string>

class KXNDPresetWrapper;

/// Conversions between a record's settings blob and a byte string: the blob's own bytes, no header.
class KXNDSerializer {
public:
    static int settingsFromBytes(const std::string& bytes, KXNDPresetWrapper* record);
    /// A record without a blob leaves the string as it is.
    static int settingsToBytes(KXNDPresetWrapper* record, std::string& bytes);
};
