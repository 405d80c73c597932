#pragma once

#include "Common/KXServices/NDService/KXMessageBus.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFBase.h"

#include <QString>

#include <vector>

class KXImageCache;
struct __KXColorProfile;
struct __KXDoc;
struct __KXImage;
struct __KXProgress;

/// Keeps the last full-size export render of each photo ("ExportCache" in the product's folder, with "Files" and
/// "Database.db"), so that a repeated export takes its pixels from disk. A render is kept as the caller rendered it:
/// 16-bit renders losslessly in TIFF, 8-bit ones in JPEG. Renders go when the settings service reports a change to
/// their photo.
///
/// A process-wide singleton. Exports call it on the host's threads and the settings bus on its own; the image cache
/// serialises its own work. Writes are queued on the image cache manager's thread.
class KXExportCacheMgr : public KXMessageBus<KXNDServiceMsg>::IKXMessageBusListener<KXNDServiceMsg> {
public:
    using Listener = KXMessageBus<KXNDServiceMsg>::IKXMessageBusListener<KXNDServiceMsg>;

    static KXExportCacheMgr* sharedInstance();

    int initialize(CFStringRef productName, int sizeMB);

    /// Queues the render.
    int saveCachedImage(const QString& photoID, __KXImage* image, __KXColorProfile* profile, const _KXRect& rect);
    /// At 16 bits; null with status 0 when there is no render.
    int copyCachedImage(const QString& photoID, __KXProgress* progress, KXSharedPtrC<__KXImage>& image);
    /// A one-layer document ("export", ProPhoto 2.2, 72 dpi) around the render.
    int copyCachedDoc(const QString& photoID, __KXProgress* progress, KXSharedPtrC<__KXDoc>& doc);
    bool cachedSizeExists(const QString& photoID, const _KXSize& size);
    int getCachedSize(const QString& photoID, _KXSize& size);
    void invalidatePhoto(const QString& photoID);
    int purge(__KXProgress* progress);

    void message(const std::vector<KXNDServiceMsg>& messages) override;

    KXImageCache* cache() const { return mCache.get(); }

protected:
    KXExportCacheMgr() = default;
    ~KXExportCacheMgr() override;

private:
    KXSharedPtrCpp<KXImageCache> mCache;
    bool mListening = false;
};
