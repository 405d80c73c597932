#pragma once

#include <QString>

#include <vector>

class KXNDPresetWrapper;

/// The settings part of a preview's disk-cache identity: each settings record's uuid with a checksum of its
/// settings, joined as the image caches join references. A record saved again under the same uuid with other
/// settings gives another reference, so a preview made from the old settings is never served for the new.
class KXPreviewSvcSettingsRef {
public:
    static QString make(const std::vector<KXNDPresetWrapper*>& settings);
    /// One record's part: "uuid:checksum", or the uuid alone for a record without settings data.
    static std::string part(const KXNDPresetWrapper* settings);
};
