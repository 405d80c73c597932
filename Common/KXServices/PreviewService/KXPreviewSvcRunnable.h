#pragma once

#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcPreview.h"
#include "Common/Utilities/KXQtLog.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXDoc.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QRunnable>
#include <QWaitCondition>

#include <atomic>

class KXCloudConnect;
class KXImageCacheCollection;
class KXQtCoreRawCalibration;
struct __KXImageFormatOptions;
class KXPreviewSvcJobFastQueue;
struct __KXDoc;

/// What one job produced: the kept source image, a scaled display image, and one preview and one output for each
/// image it stored, in the order stored.
struct KXPreviewSvcRunnableResults {
    KXPreviewSvcPreview original;
    QImage finalImage;
    QList<KXPreviewSvcPreview> previews;
    std::vector<KXPreviewOutput> outputs;
};

/// One preview job in execution, made by the fast job queue for an entry and a job record and run once on the
/// queue's pool. Its lifetime is its references only: the pool never deletes it, and `run` gives up the creation
/// reference as its last act, after it has handed itself back to the queue.
///
/// The results, the document, the times and the text fields are written only on the job's thread before
/// `finished` is set. `pause`, `unpause`, `setCanceled` and `shutdown` come from other threads; they act at the
/// job's next progress report.
class KXPreviewSvcRunnable : public QRunnable, public CBaseCore {
public:
    /// The side, in pixels, of the embedded previews that serve as reference images.
    static constexpr int kMinimumReferenceSize = 384;

    KXPreviewSvcRunnable(KXPreviewSvcJobFastQueue* queue, KXPreviewSvcParams* params, const _KXSize* requestedSize);
    ~KXPreviewSvcRunnable() override;

    void run() override;

    void setPreviewParams(KXPreviewSvcParams* params) { mPreviewParams = KXRetain(params); }
    void setPreviewEntry(KXPreviewSvcEntry* entry) { mEntry = KXRetain(entry); }
    void setImage(__KXImage* image) { mImage = KXRetainC(image); }
    void setApplyPreset(bool apply) { mApplyPreset = apply; }
    void setBreatheTicks(long ticks) { mBreatheTicks = ticks; }
    void setOrigin(int origin) { mOrigin = origin; }
    void SetID(int id) { mID = id; }

    void pause();
    void unpause();
    void setCanceled();
    void shutdown();
    void startLatencyTimer() { mLatencyTimer.start(); }
    /// A job that no queue queued has waited no time: its latency stays 0.
    void stopLatencyTimer() { mLatencyTime = mLatencyTimer.isValid() ? mLatencyTimer.elapsed() : 0; }

    int GetID() const { return mID; }
    QString blurhash() const { return mBlurhash; }
    long breatheTicks() const { return mBreatheTicks; }
    bool cacheHit() const { return mCacheHit; }
    /// The RAW calibration that the read of the photo made, or null; borrowed.
    KXQtCoreRawCalibration* calibration() const { return mCalibration.get(); }
    int64_t cancelTime() const { return mCancelTime; }
    bool canceled() const { return mCanceled.load(); }
    QImage finalImage() const { return mResults.finalImage; }
    bool finished() const { return mFinished.load(); }
    __KXDoc* getDoc() const { return mDoc.get(); }
    int getError() const { return mError; }
    /// The status of the job's last write to the disk cache, 0 where it wrote or had nothing to write: a job that
    /// made its preview and couldn't keep it still succeeds, and its caller learns here why nothing was kept.
    int diskCacheStatus() const { return mDiskCacheStatus; }
    KXPreviewSvcPreview& getOriginal() { return mResults.original; }
    KXPreviewSvcEntry* getPreviewEntry() const { return mEntry.get(); }
    __KXImage* image() const { return mImage.get(); }
    int64_t jobTime() const { return mJobTime; }
    int64_t latencyTime() const { return mLatencyTime; }
    int logLevel() const { return mLogParams.level; }
    int64_t ndeTime() const { return mNdeTime; }
    KXImageFormatImplementation kxDocImpl() const { return mKXDocImpl; }
    int origin() const { return mOrigin; }
    KXPreviewSvcParams* previewParams() const { return mPreviewParams.get(); }
    int64_t previewTime() const { return mPreviewTime; }
    __KXProgress* progress() const { return mProgress.get(); }
    _KXSize requestedSize() const { return mRequestedSize; }
    KXPreviewSvcRunnableResults& results() { return mResults; }
    bool settingsApplied() const { return mSettingsApplied; }
    bool usedSandbox() const { return mUsedSandbox; }
    int64_t writeCacheTime() const { return mWriteCacheTime; }
    bool applyPreset() const { return mApplyPreset; }
    KXExploreKey exploreKey() const { return mPreviewParams->exploreKey(); }
    int getFlags() const { return mPreviewParams->jobFlags(); }
    KXQtPath getUrl() const { return mPreviewParams->url(); }
    QString userRequestID() const { return mPreviewParams->userRequestID(); }

protected:
    /// Reads the preview from the caches, the cloud or the file, applies the photo's settings and keeps the results.
    int load();
    // The steps of `load`: each but the last is false when the job ends there, with the state's status.
    struct LoadState;
    /// The file's address, then the disk caches, the cloud and the file, unless the job brings its own pixels.
    bool readSource(LoadState& state);
    /// False when the preview came from the disk cache or may come from nowhere else.
    bool readDiskCaches(LoadState& state);
    bool readFromCloud(LoadState& state);
    /// The file's fast preview or composite, unless the cloud gave a document or is the photo's only home.
    bool readFile(LoadState& state);
    /// The document's colour space, and its original kept where asked.
    bool prepareDocument(LoadState& state);
    /// The photo's settings applied, or its layers removed when it has none; false without a document.
    bool applyPhotoSettings(LoadState& state);
    /// Resized, colour-managed or stored as it is, then the final image, the blurhash and the last steps.
    void deliverResults(LoadState& state);
    int progress(__KXProgress* progress, KXProgressCmdType command);
    static int progressCB(__KXProgress* progress, KXProgressCmdType command);
    void storeResult(__KXImage* image, const std::vector<std::string>& settingsIDs, int origin, int serial,
                     KXColorProfileStandardProfile profile, const QString& displayProfile);
    int runComputeSteps(KXPreviewSvcParams::ComputeStepWhen when, __KXDoc* doc, int& status);

    std::vector<std::string> settingsIDs() const;

    // Sources
    int loadFromDiskCache(KXImageCacheCollection* collection, bool& found);
    /// Keeps an image read from the disk cache without photo settings as the job's original, in a document of its own.
    int keepDiskCacheOriginal(__KXImage* image, KXColorProfileStandardProfile profile);
    int loadFromCloudConnect(QString& photoGuid, bool& continueLocally, bool& found);
    int getCloudConnectPreview(const QString& photoGuid, KXDocPtr& doc, bool& settingsApplied);
    int getFastPreview(const __CFURL* file, KXDocPtr& doc);
    /// The editable cloud photo, opened with the job's reading options.
    int getEditableCloudPhoto(KXCloudConnect* cloud, const QString& photoGuid, KXDocPtr& doc);
    /// The requested size, data source type and camera of the job, as the document library takes them.
    void setSourceOptions(__KXImageFormatOptions* options, bool keepsImageSource);
    /// The facts of a DNG file that its orientation and bounds are read from.
    void logDngFacts(__KXDoc* doc) const;
    int getComposite(const __CFURL* file, KXDocPtr& doc);
    static __KXImage* getCompositeFromDocument(const __KXDoc* doc);
    int getDocBoundsFromExploreService(const KXExploreKey& key, _KXSize& size);
    int syncLoadEmbeddedJpeg(KXQtPath& file, KXMetaDataOrientation orientation, __KXProgress* progress,
                             KXSharedPtrC<__KXImage>& image);
    int loadRawRefImage(KXSharedPtrC<__KXImage>& image);
    /// The camera, lens data, RAW reference picture and lens match of a RAW file's composite preview in the reading
    /// options; when the photo had no calibration, the job gets an empty one, read back after the read.
    int prepareRawReference(const __CFURL* file, __KXImageFormatOptions* options);

    // Processing
    /// How long the cancelled job took to stop since it was asked to, logged when that was slow.
    void noteCancelTime();
    /// Marks the results as read from the disk cache, with the photo's settings applied when it has any.
    void markCacheHit();
    /// The photo's size as its metadata gives it, else the document's bounds.
    static _KXRect photoBounds(__KXDoc* doc);
    /// The intermediate preview fitted into the final size that the request asks, if it asks one.
    void storeFinalImage(__KXDoc* doc);
    /// The blurhash of the document's best preview, if it has one.
    void computeBlurhash(__KXDoc* doc);
    int assignDefaultColorSpace(__KXDoc* doc);
    int applyPreset(KXDocPtr& doc, const _KXRect& bounds);
    int resizeImage(__KXImage* source, int width, int height, KXSharedPtrC<__KXImage>& result);
    int resizePreview(__KXDoc* doc, bool& resized);
    int makeDisplayProfile(QMap<QString, KXColorProfilePtr>& profiles);
    int applyColorProfile_v2(__KXDoc* doc);
    int generateBlurhash();
    float calcFitToViewMag(__KXImage* image, _KXSize view) const;
    int getImageToCreateMipCopy(__KXDoc* doc, KXSharedPtrC<__KXImage>& image);

    // Disk cache writing
    int saveOriginal(__KXDoc* doc);
    int updateDiskCacheImpl_v2(KXImageCacheCollection* collection);
    int savePreviewDiskCacheImpl(KXImageCacheCollection* collection, const _KXRect& bounds,
                                 KXPreviewSvcPreview& preview);
    int saveOriginalToDiskCache(KXImageCacheCollection* collection, __KXDoc* doc);
    int diskCacheWriteImpl(KXImageCacheCollection* collection, const QString& key, __KXImage* image, int kind,
                           int origin, bool largestPossible, const QString& settingsRef,
                           KXColorProfileStandardProfile profile, const QString& displayProfile,
                           const _KXSize* maximum);

public:
    /// Writes the results into the photo's disk caches; called once the job is over.
    int updateDiskCache();
    bool scaleImage() const { return mRequestedSize.width != 0 && mRequestedSize.height != 0; }

protected:
private:
    int logLine(int level, const QString& text) const;

    KXPreviewSvcJobFastQueue* mQueue = nullptr;
    KXPreviewSvcRunnableResults mResults;
    KXSharedPtrC<__KXDoc> mDoc;
    KXSharedPtrCpp<KXQtCoreRawCalibration> mCalibration;
    _KXSize mRequestedSize {0, 0};
    KXSharedPtrC<__KXProgress> mProgress;
    int mError = 0;
    int mDiskCacheStatus = 0;
    std::atomic<bool> mCanceled {false};
    std::atomic<bool> mFinished {false};
    QElapsedTimer mCancelTimer;
    int64_t mCancelTime = 0;
    QElapsedTimer mLatencyTimer;
    int64_t mLatencyTime = 0;
    std::atomic<bool> mPaused {false};
    QWaitCondition mPauseCondition;
    QMutex mPauseMutex;
    int64_t mJobTime = 0;
    KXSharedPtrC<__KXImage> mImage;
    bool mCacheHit = false;
    KXSharedPtrCpp<KXPreviewSvcParams> mPreviewParams;
    int mID = 0;
    int mOrigin = 0;
    bool mApplyPreset = true;
    KXQtLog::LogParams mLogParams;
    KXImageFormatImplementation mKXDocImpl = kKXImageFormatImplementationDefault;
    bool mSettingsApplied = false;
    bool mUsedSandbox = false;
    long mBreatheTicks = 0;
    KXSharedPtrCpp<KXPreviewSvcEntry> mEntry;
    QString mBlurhash;
    QElapsedTimer mPreviewTimer;
    int64_t mPreviewTime = 0;
    int64_t mWriteCacheTime = 0;
    int64_t mNdeTime = 0;
};
