#pragma once

#include "Common/KXServices/ExploreService/Service/IExplorePreviewBridge.h"
#include "Common/KXServices/ImageCache/KXImageCacheCollection.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/Utilities/KXQtPath.h"
#include "Host/HostCommand.h"
#include "Host/HostProgress.h"
#include "Host/Presets/HostPresetProcessor.h"

#include <QMutex>
#include <QSet>
#include <QWaitCondition>

#include <memory>
#include <optional>

class KXExploreService;
class KXNDPresetWrapper;
class KXNDService;
class KXPreviewSvc;
class KXPreviewSvcParams;

/// kxhost's preview generator for the catalog: previews of a catalog's photos are made by the preview service and
/// kept in the image cache "Previews" inside the catalog's folder, at one size. A photo with edit settings in the
/// sidecar beside it (as `kxhost edit` saves them) gets the preview of its edit: the settings service, run for the
/// bridge's lifetime, hands those settings to kxhost's preset processor. Any thread may call it.
class HostPreviewBridge : public IExplorePreviewBridge {
public:
    /// Starts the preview service; `size` is the side of the square that previews fit. With `settingsFolder` the
    /// settings service keeps its store there across runs, else in a folder of the run's own.
    HostPreviewBridge(KXExploreService* catalog, const QString& catalogFolder, int size,
                      const QString& settingsFolder = {});
    ~HostPreviewBridge() override;

    int requestPreview(KXPhotoLocation* location, bool& hasPreview, bool& valid) override;
    int updatePreview(KXPhotoLocation* location) override;
    int invalidatePreview(KXPhotoLocation* location) override;
    /// The cached preview; made now when it isn't cached and `flag` allows it.
    int getPreview(const KXExploreKey& key, bool flag, __KXImage*& image) override;
    bool hasPreview(const KXExploreKey& key) override;
    void pausePreviews() override;
    void resumePreviews() override;
    int getSettingsCopy(const KXExploreKey& key, KXNDPresetWrapper*& settings) override;
    void hasPreviewData(const KXExploreKey& key, int kind, bool& result) override;

    /// The settings service that the bridge runs, or null.
    KXNDService* settings() const { return mSettings.get(); }
    /// Brings the settings of every cataloged photo's sidecar into the settings service where they differ from what
    /// it holds, as an edit of this catalog; the number of photos whose settings changed.
    int importSidecarSettings();

    /// A requested preview that could not be made: the photo's path and why.
    struct Failure {
        QString path;
        int status = 0;
        /// Where the photo's decoder refused its size, what it said ("the picture is ..."); else empty.
        QString refused;
    };
    /// Waits until every requested preview is done; those that failed, in the order in which they ended.
    QList<Failure> waitForRequests();
    /// The same, until the progress is cancelled: the previews not made by then are cancelled, those being made stop,
    /// and it gives `kKXErrCancelled` once none is left. The previews made stay in the cache.
    int waitForRequests(__KXProgress* progress, QList<Failure>& failures);
    /// What a decoder said as it first refused the size of a photo that this bridge made a preview of, or empty.
    QString firstRefusal() const { return mRefusal.first(); }
    /// A requested photo whose file ended before its picture did: its path and what its decoder said.
    struct Damage {
        QString path;
        QString damage;
    };
    /// The requested photos read so far whose files were damaged, in the order in which they were read; each photo
    /// once.
    QList<Damage> damaged();
    /// The display profile into which every preview is converted: sRGB.
    static QString displayProfileName();
    /// Whether the last `getPreview` came from the cache.
    bool lastFromCache() const { return mLastFromCache; }

private:
    /// Runs one job for the photo and waits for it. `cacheOnly` reads the cache alone.
    int runJob(const KXExploreKey& key, bool cacheOnly, KXSharedPtrC<__KXImage>& image, bool& fromCache);
    KXSharedPtrCpp<KXPreviewSvcParams> makeJob(const KXExploreKey& key);
    /// The sidecar beside the photo, which holds the settings of every photo of its base name.
    static QString sidecarPath(const KXQtPath& photo);
    /// The edit settings that the sidecar beside the photo holds for it, or null.
    static KXSharedPtrCpp<KXNDPresetWrapper> sidecarSettings(const KXQtPath& photo);
    /// The edit settings that the photo's preview is made with: its sidecar's, or null where their archive can't be
    /// read, which the run then says on a line of its own, once for each photo.
    KXSharedPtrCpp<KXNDPresetWrapper> previewSettings(const KXQtPath& photo);
    QString photoPathForGuid(const QString& guid);

    KXExploreService* mCatalog; ///< Borrowed; outlives the bridge.
    HostPresetProcessor mProcessor;
    std::optional<HostTemporaryFolder> mSettingsStore; ///< Made only where no settings folder is given.
    KXSharedPtrCpp<KXNDService> mSettings;
    std::shared_ptr<KXPreviewSvc> mService;
    KXSharedPtrCpp<KXImageCacheCollection> mCaches;
    int mSize;
    int mClient = 0;
    int mCacheStatus = 0; ///< The status of the cache's opening: 0, or why it has none.
    bool mLastFromCache = false;
    QMutex mMutex;
    QWaitCondition mDone;
    int mPending = 0; ///< Guarded by `mMutex`, as are the next two.
    QList<Failure> mFailures;
    QList<Damage> mDamaged;
    /// What the decoders say as they refuse a photo's size, on the threads that make the previews.
    HostPictureRefusal mRefusal {kHostPreviewCost};
    QSet<QString> mUnreadable; ///< The photos whose settings were said not to read.
};
