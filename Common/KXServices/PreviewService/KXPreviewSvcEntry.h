#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMMemento.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcPreview.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcState.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXMetaData.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QTime>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class KXPreviewSvc;
struct KXPreviewSvcRunnableResults;

/// The preview service's record of one photo: every image loaded or made for it, its identity and geometry, its
/// state and the hints that say which images may be on disk, the clients that asked for it, and the numbers the
/// memory cache evicts by.
///
/// The entry lock guards the image lists, the composite, the best preview, the mip lists, the original and the
/// cached memory size; the public image operations take it, those ending in `NoLock` expect the caller to hold it.
/// The clients have a lock of their own, never taken with the entry lock. State, cache priority, error tries and the
/// job counter are atomic; identity, geometry and hints are plain fields.
class KXPreviewSvcEntry : public IPreviewSvcFSMCriteriaEvaluator, public CBaseCore {
public:
    static constexpr int kPanoSize = 10000;
    static constexpr int kThumbnailSide = 300;

    explicit KXPreviewSvcEntry(KXPreviewSvc* service = nullptr);
    ~KXPreviewSvcEntry() override;

    // Identity and geometry
    void setUrl(const KXQtPath& url) { mUrl = url; }
    KXQtPath getUrl() const { return mUrl; }
    QString getName() const { return mUrl.filename(); }
    void setExploreKey(const KXExploreKey& key) { mExploreKey = key; }
    KXExploreKey exploreKey() const { return mExploreKey; }
    QString photoGuid() const;
    void setPhotoGuid(const QString& guid);
    void setOrientation(KXMetaDataOrientation orientation) { mOrientation = orientation; }
    KXMetaDataOrientation orientation() const { return mOrientation; }
    void setCameraOrientation(KXMetaDataOrientation orientation) { mCameraOrientation = orientation; }
    KXMetaDataOrientation cameraOrientation() const { return mCameraOrientation; }
    void setDocumentSize(const _KXSize& size) { mDocumentSize = size; }
    bool getDocumentSize(_KXSize& size) const;
    bool getDocumentSize(_KXRect& rect) const;
    bool isPano() const;
    bool hasFullSize() const;
    static bool isFileSupported(__KXDoc* doc);

    // State and hints
    KXPreviewSvcState getState() const { return mState.load(); }
    /// A change clears the stale mark; Good also forgets the failed jobs counted so far.
    void setState(KXPreviewSvcState state);
    bool error() const;
    bool isStateStale() const { return mStateStale.load(); }
    bool getOneShot() const { return mOneShot.load(); }
    void setOneShot(bool oneShot) { mOneShot = oneShot; }
    int errorTries() const { return mErrorTries.load(); }
    int incrementErrorTries() { return ++mErrorTries; }
    bool thumbnailLQExists() const { return mLQExists; }
    void setThumbnailLQExists(bool exists) { mLQExists = exists; }
    bool thumbnailHighQualityExists() const { return mHQExists; }
    void setThumbnailHQExists(bool exists) { mHQExists = exists; }
    bool thumbnailHQRequestedSizeExists() const { return mHQRequestedSizeExists; }
    void setThumbnailHQRequestedSizeExists(bool exists) { mHQRequestedSizeExists = exists; }
    bool bestPreviewExists() const { return mBestPreviewExists; }
    bool hasHighQualityThumbnail() const { return mHighQualityThumbnail; }
    void setThumbnailHQRequestedSize(const _KXSize& size);
    void clearThumbnailHQRequestedSize();
    _KXSize getThumbnailHQRequestedSize() const { return mHQRequestedSize; }
    bool thumbnailHQRequestedSizeValid() const { return mHQRequestedSize.width != 0 || mHQRequestedSize.height != 0; }
    bool thumbnailHQRequestedSizeDirty() const { return mHQRequestedSizeDirty; }

    /// The criteria of the state machines, asked of this photo for one of its mementos.
    bool matches(const QString& name, KXPreviewSvcFSMCriteriaValue value, KXPreviewSvcFSMMemento* memento) override;

    // Mementos, one for each machine that serves the photo
    /// Takes over the caller's reference.
    void addFSMMemento(KXPreviewSvcFSMMemento* memento);
    void removeMemento(KXPreviewSvcFSMMemento* memento);
    QList<KXPreviewSvcFSMMemento*> getFSMMementos() const;
    KXPreviewSvcFSMMemento* mementoForFSM(KXPreviewSvcFSM* machine) const;
    void resetFSMMementos();

    // Clients
    void addClient(int client);
    void removeClient(int client);
    QSet<int> getClients() const;

    // Eviction bookkeeping
    int cachePriority() const { return mCachePriority.load(); }
    void setCachePriority(int priority) { mCachePriority = priority; }
    void decrementCachePriority();
    /// Also hands the mementos that aren't final to the engine, when asked.
    void incrementCachePriority(bool needsProcessing = false);
    void incrementUse() { mLastUse = QTime::currentTime(); }
    QTime lastUse() const { return mLastUse; }

    // Job bookkeeping
    void incrementJobCounter() { ++mJobCounter; }
    int jobCounter() const { return mJobCounter.load(); }
    void startJobResponseTimer() { mJobResponseTimer.start(); }
    void stopJobResponseTimer();
    int64_t jobResponseTime() const { return mJobResponseTime; }
    int64_t getThumbnailJobTime() const { return mThumbnailJobTime; }
    int64_t getPreviewJobTime() const { return mPreviewJobTime; }
    int64_t getCompositeJobTime() const { return mCompositeJobTime; }
    void setDebugLogging(int level) { mDebugLogging = level; }
    KXPreviewSvc* service() const { return mService; }

    void setColorProfile(__KXColorProfile* profile) { mColorProfile = KXRetainC(profile); }
    __KXColorProfile* getColorProfile() const { return mColorProfile.get(); }
    void setFinalImage(const QImage& image) { mFinalImage = image; }
    QImage finalImage() const { return mFinalImage; }
    void clearFinalImage() { mFinalImage = QImage(); }

    /// The bytes of the entry's images in KiB; recomputed when asked or when an image changed.
    uint64_t memoryKB(bool recompute);

    // Clearing
    void clearBestPreview();
    void clearComposite();
    void clearBigImages();
    void clearOriginal();
    void clearThumbnailHQ();
    void clearThumbnailLQ();
    /// Back to no images and every hint set; identity, clients and counters stay.
    void invalidate(bool clearOriginalToo);
    bool empty();
    void lock() { mLock.lock(); }
    void unlock() { mLock.unlock(); }

    // Image store
    bool addThumbnailHQ(__KXImage* image, const std::string& settings, int serial, const QString& displayProfile,
                        int origin);
    bool addThumbnailLQ(__KXImage* image, const std::string& settings, int serial, const QString& displayProfile,
                        int origin);
    bool addThumbnailHQNoLock(KXPreviewSvcPreview& preview);
    bool addThumbnailLQNoLock(KXPreviewSvcPreview& preview);
    void setComposite(__KXImage* image, const std::string& settings, int serial, const QString& displayProfile);
    void setBestPreview(__KXImage* image, const std::string& settings, int serial, const QString& displayProfile);
    void setCompositeMips(KXMipList* mips);
    void setBestPreviewMips(KXMipList* mips);
    void setOriginal(const KXPreviewSvcPreview& original);
    void setOriginalDoc(__KXDoc* doc);
    /// Stores a finished job's previews by the kind of job; always 0.
    int setImage(int jobFlags, int64_t jobTime, const KXPreviewSvcRunnableResults& results);
    int countThumbnailHQ();
    int countThumbnailLQ();
    /// Turns every stored image a quarter turn; `tooOld` when a stored image's serial is below serial - 1.
    int rotate90(bool clockwise, int serial, bool& tooOld);

    // For callers that hold the entry lock.
    int countThumbnailHQNoLock() const { return int(mPreviewsHQ.size()); }
    int countThumbnailLQNoLock() const { return int(mThumbnailsLQ.size()); }
    void clearThumbnailLQNoLock()
    {
        mThumbnailsLQ.clear();
        mMemorySize = 0;
    }
    __KXImage* getCompositeNoLock() const { return mComposite.image; }
    KXMipList* getCompositeMipsNoLock() const { return mComposite.mips; }
    __KXImage* getBestPreviewNoLock() const { return mBestPreview.image; }
    KXMipList* getBestPreviewMipsNoLock() const { return mBestPreview.mips; }
    void setCompositeNoLock(const KXPreviewSvcPreview& preview)
    {
        mComposite = preview;
        mMemorySize = 0;
    }
    void setBestPreviewNoLock(const KXPreviewSvcPreview& preview)
    {
        mBestPreview = preview;
        mMemorySize = 0;
    }
    void setCompositeMipsNoLock(KXMipList* mips)
    {
        mComposite.mips = KXRetain(mips);
        mMemorySize = 0;
    }
    void setBestPreviewMipsNoLock(KXMipList* mips)
    {
        mBestPreview.mips = KXRetain(mips);
        mMemorySize = 0;
    }
    void setOriginalNoLock(__KXImage* image)
    {
        mOriginal = KXRetainC(image);
        mMemorySize = 0;
    }
    void setOriginalDocNoLock(__KXDoc* doc)
    {
        mOriginalDoc = KXRetainC(doc);
        mMemorySize = 0;
    }
    QList<KXPreviewSvcPreview> previewsHQ() const { return mPreviewsHQ; }
    QList<KXPreviewSvcPreview> thumbnailsLQ() const { return mThumbnailsLQ; }

    // Diagnostics
    static QString debugInfo(const KXPreviewSvcPreview& preview);
    QString show();
    void dumpInfoToLog();

    // Lookups; images come with a reference for the caller.
    void getPreviewCopy(KXSharedPtrC<__KXImage>& image, const std::string& settings, const QString& displayProfile,
                        int& serial, KXColorProfilePtr& profile, int& origin);
    void getPreviewCopy(KXSharedPtrC<__KXImage>& image, const std::vector<std::string>& settings,
                        const QString& displayProfile, int& serial, KXColorProfilePtr& profile, int& origin);
    void getPreviewCopyBySize(KXSharedPtrC<__KXImage>& image, const std::string& settings,
                              const QString& displayProfile, const _KXSize& size, int& serial,
                              KXColorProfilePtr& profile, int& origin);
    // The same three without the colour profile.
    void getPreviewCopy(KXSharedPtrC<__KXImage>& image, const std::string& settings, const QString& displayProfile,
                        int& serial, int& origin);
    void getPreviewCopy(KXSharedPtrC<__KXImage>& image, const std::vector<std::string>& settings,
                        const QString& displayProfile, int& serial, int& origin);
    void getPreviewCopyBySize(KXSharedPtrC<__KXImage>& image, const std::string& settings,
                              const QString& displayProfile, const _KXSize& size, int& serial, int& origin);
    void getPreviewCopyBySN(KXSharedPtrC<__KXImage>& image, const std::string& settings, const QString& displayProfile,
                            int minimumSerial, KXColorProfilePtr& profile, int& origin);
    void getMostRecentPreviewCopy(const QString& displayProfile, KXSharedPtrC<__KXImage>& image,
                                  std::vector<std::string>& settings, int& serial, int& origin);
    bool getThumbnailCopy(KXSharedPtrC<__KXImage>& image, int& serial, QString& displayProfile,
                          KXColorProfileStandardProfile& colorProfile);
    bool getCompositeCopy(KXSharedPtrC<__KXImage>& image, int& serial);
    KXSharedPtrC<__KXImage> getOriginalCopy();
    __KXDoc* getOriginalDoc() const { return mOriginalDoc.get(); }
    bool hasComposite() const { return bool(mComposite.image); }
    bool hasBestPreview() const { return bool(mBestPreview.image); }
    bool hasOriginal() const { return bool(mOriginal); }
    bool hasThumbnailHQ();
    bool hasThumbnailHQ(const std::vector<std::string>& settings, int minimumSerial, const QSet<QString>& displays);
    bool hasThumbnailHQRequestedSize(const std::vector<std::string>& settings, int minimumSerial,
                                     const QSet<QString>& displays);
    bool hasThumbnailHQRequestedSizeNoLock(const std::vector<std::string>& settings, int minimumSerial,
                                           const QSet<QString>& displays) const;
    bool thumbnailHQMadeWithComposite(const std::vector<std::string>& settings, int minimumSerial,
                                      const QSet<QString>& displays);
    bool hasThumbnailLQ(const std::vector<std::string>& settings, int minimumSerial);
    bool hasThumbnailLQ(const std::vector<std::string>& settings, int minimumSerial, const QSet<QString>& displays);
    bool hasThumbnailLQ(const std::vector<std::string>& settings, int minimumSerial, const QString& displayProfile);

protected:
    /// Completes the document's metadata and the entry's document size; always 0.
    int UpdateMetaData(int, __KXDoc* doc, bool swapForOrientation, bool resetDimensions);
    bool isThumbnail(const _KXRect& rect) const;
    bool isThumbnail(__KXImage* image) const;
    bool isFullSize(const _KXRect& rect) const;
    bool setImageThumbnailLQ(KXPreviewSvcPreview& preview);
    bool setImageThumbnailHQ(KXPreviewSvcPreview& preview);
    void setImageThumbnailHQFromComposite(KXPreviewSvcPreview& preview);
    void setImageBestPreview(KXPreviewSvcPreview& preview);
    void setImageComposite(KXPreviewSvcPreview& preview);
    static bool ndeMatch(const KXPreviewSvcPreview& preview, const std::string& settings);

private:
    /// The original when any settings will do, else the first preview with an image that `matches`: the composite, the
    /// best preview, the high-quality previews, then the thumbnails. Takes the entry's lock.
    void copyFirstMatchingPreview(KXSharedPtrC<__KXImage>& image, bool anySettings,
                                  const std::function<bool(const KXPreviewSvcPreview&)>& matches, int& serial,
                                  KXColorProfilePtr& profile, int& origin);
    template <class Test>
    bool everyDisplayHas(const QList<KXPreviewSvcPreview>& list, const std::vector<std::string>& settings,
                         int minimumSerial, const QSet<QString>& displays, Test test) const;

    KXPreviewSvc* mService = nullptr;
    int mDebugLogging = 0;
    QList<KXPreviewSvcFSMMemento*> mMementos; ///< Guarded by `mLock`; each holds a reference.
    QSet<int> mClients;                       ///< Guarded by `mClientsLock`.
    mutable QMutex mClientsLock;
    mutable QMutex mLock;
    KXQtPath mUrl;
    _KXSize mHQRequestedSize {0, 0};
    bool mHQRequestedSizeDirty = false;
    KXExploreKey mExploreKey;
    QString mPhotoGuid;
    KXMetaDataOrientation mOrientation = KXMetaDataOrientation(0);
    KXMetaDataOrientation mCameraOrientation = KXMetaDataOrientation(0);
    KXDocPtr mOriginalDoc;
    QList<KXPreviewSvcPreview> mThumbnailsLQ;
    bool mLQExists = true;
    QList<KXPreviewSvcPreview> mPreviewsHQ;
    bool mHQExists = true;
    bool mHQRequestedSizeExists = true;
    KXPreviewSvcPreview mComposite;
    KXSharedPtrC<__KXImage> mOriginal;
    KXPreviewSvcPreview mBestPreview;
    bool mBestPreviewExists = true;
    KXColorProfilePtr mColorProfile;
    bool mHighQualityThumbnail = false;
    _KXSize mDocumentSize {0, 0};
    QTime mLastUse;
    std::atomic<int> mErrorTries {0};
    uint64_t mMemorySize = 0; ///< Bytes; 0 until computed. Guarded by `mLock` when recomputed.
    std::atomic<int> mJobCounter {0};
    QImage mFinalImage;
    QElapsedTimer mJobResponseTimer;
    int64_t mJobResponseTime = 0;
    int64_t mThumbnailJobTime = 0;
    int64_t mPreviewJobTime = 0;
    int64_t mCompositeJobTime = 0;
    std::atomic<KXPreviewSvcState> mState {kPreviewEntryEmpty};
    std::atomic<int> mCachePriority {0};
    std::atomic<bool> mOneShot {false};
    std::atomic<bool> mStateStale {false};
};
