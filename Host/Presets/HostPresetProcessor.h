#pragma once

#include "Common/KXServices/NDService/IKXNDServicePresetProcessor.h"

#include <QString>

#include <functional>

class KXNDPresetWrapper;

/// kxhost's renderer of a photo with its settings, which the settings service's `applySync` calls for previews. It
/// opens the photo as a document with the record's settings archive, as `kxhost edit` does, and renders it on the CPU
/// at the size of the source pixels that it was given, upright, in the working space (ProPhoto with gamma 2.2). The
/// photo is read again from its file when `photoPath` finds it by catalog GUID; otherwise the source pixels (and the
/// RAW data, when given) are the document. Any thread: every call builds its own document.
class HostPresetProcessor final : public IKXNDServicePresetProcessor {
public:
    /// The file of the catalog photo with the GUID, or an empty string.
    using PathForGuid = std::function<QString(const QString& guid)>;

    explicit HostPresetProcessor(PathForGuid photoPath = {});

    int process(KXNDApplyParams* params, __KXImage*& image) override;

    /// The settings archive that a call applies: the photo's edit settings record, else the explicit preset's data.
    static KXNDPresetWrapper* settingsRecord(KXNDApplyParams* params);

private:
    PathForGuid mPhotoPath;
};
