#pragma once

#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcState.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QObject>

#include <memory>

class KXPreviewSvcRunnable;
#include <string>

/// The preview service: thumbnails and previews of photos, made on its own queue and kept in memory and on disk.
///
/// It is not part of this library yet: `instance` is empty, so its callers go on as when the service isn't running.
class KXPreviewSvc : public QObject {
public:
    /// Empty while the service isn't running.
    static std::shared_ptr<KXPreviewSvc> instance();

    /// The cached entry of a catalog key, with a reference for the caller, or null.
    KXSharedPtrCpp<KXPreviewSvcEntry> checkCacheCopy(const std::string& key);
    /// Each pause is matched by one resume. Neither waits for running work.
    int pause();
    int resume();

    /// A finished job, handed over by the queue on the job's thread.
    void onPreviewDataAvailable(KXPreviewSvcRunnable* runnable);

    static QString getNameForPreviewState(KXPreviewSvcState state);
    /// The names of the set job flags, joined with ", ".
    static QString getNameFromPreviewFlags(int flags);
    bool isFinalState(KXPreviewSvcState state) const;

protected:
    bool isValidStateToQueueJob(KXPreviewSvcState state) const;
    /// Puts an entry whose job was cancelled or dropped back to rest.
    void setEntryStateToNotProcessing(KXPreviewSvcEntry* entry);
};
