/*
 * Holds one photo's images in memory (LQ and HQ thumbnail lists, best preview, composite and
 * original) together with its load state, clients and state-machine mementos. A finished job's
 * images come in through `setImage`, which sorts them into these stores by the job's flags.
 * Lookups then pick an image by settings, serial, display or size and hand out a counted
 * reference. The state machine asks its questions through `matches`, which joins what is held with
 * the "exists" flags that earlier jobs left. Image stores are guarded by `mLock`: the `NoLock`
 * methods and the `setImageThumbnail…`, `setImageBestPreview` and `setImageComposite` helpers
 * expect the caller to hold it. `mMemorySize` caches the byte total, and 0 makes `memoryKB` count
 * again.
 */
#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"

#include "Common/KXServices/ImageCache/KXImageCacheKinds.h"
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMEngine.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Document/KXImageFormat.h"

#include <QDebug>

namespace {

// Pixels by which a best preview may fall short on a side and still pass as full size in
// `hasFullSize`.
constexpr int kFullSizeSlack = 16;
// Pixels by which an HQ thumbnail may miss the requested size: with 1000 requested, 997 is enough
// and 996 is not.
constexpr int kRequestedSizeSlack = 3;
// The box for the LQ thumbnail that `setImageThumbnailHQ` derives from an accepted HQ image.
constexpr _KXSize kLQBox {160, 120};

// Counts by row bytes rather than width, so row padding is included. Both factors are widened to
// 64 bits before they are multiplied, which keeps a large image from overflowing an int. A null
// image counts as 0.
uint64_t bytesOf(const __KXImage* image)
{
    return image ? uint64_t(KXImageGetHeight(image)) * uint64_t(KXImageGetRowBytes(image)) : 0;
}

// Adds the mips, whose size comes in KB and is turned into bytes here.
uint64_t bytesOf(const KXPreviewSvcPreview& preview)
{
    return bytesOf(preview.image) + (preview.mips ? preview.mips->memoryKB() * 1024 : 0);
}

// Settings and display alone identify a slot in the thumbnail lists. Serial, size and origin are
// left out, so a new rendering of the same look replaces the held one instead of piling up beside
// it. The settings lists must agree in order too.
bool sameSlot(const KXPreviewSvcPreview& a, const KXPreviewSvcPreview& b)
{
    return a.ndeSettings == b.ndeSettings && a.displayProfile == b.displayProfile;
}

// A thumbnail is accepted only with four planes of 8 bits and a color space type other than 0.
// Null is refused.
bool usableThumbnail(__KXImage* image)
{
    return image && KXImageGetColorSpaceType(image) != 0 && KXImageGetNumPlanes(image) == 4
        && KXImageGetDepth(image) == 8;
}

// Takes its own reference to the image, so the caller keeps the one it has. The color profile code
// is left at its default.
KXPreviewSvcPreview makePreview(__KXImage* image, const std::string& settings, int serial,
                                const QString& displayProfile, int origin)
{
    KXPreviewSvcPreview preview;
    preview.image = KXRetainC(image);
    // No settings gives an empty list, not a list holding one empty string: `ndeMatch` and the
    // exact list comparisons both read an empty list as "without settings".
    if (!settings.empty())
        preview.ndeSettings = {settings};
    preview.serial = serial;
    preview.displayProfile = displayProfile;
    preview.origin = origin;
    return preview;
}

// Codes 0 and 1 name no standard profile here and give a null pointer, so a lookup can find an
// image and still return no profile.
KXColorProfilePtr profileOf(KXColorProfileStandardProfile code)
{
    return uint32_t(code) > 1 ? KXColorProfileCreateStandard(code) : KXColorProfilePtr();
}

} // namespace

KXPreviewSvcEntry::KXPreviewSvcEntry(KXPreviewSvc* service)
    : mService(service)
{
}

KXPreviewSvcEntry::~KXPreviewSvcEntry()
{
    const QMutexLocker lock(&mLock);
    for (KXPreviewSvcFSMMemento* memento : std::as_const(mMementos)) {
        // A memento is counted and may outlive the entry if someone else holds it, so its back
        // pointer is cleared before the entry's reference goes.
        memento->setEntry(nullptr);
        memento->Release();
    }
    mMementos.clear();
    mThumbnailsLQ.clear();
    mPreviewsHQ.clear();
    mComposite = {};
    mBestPreview = {};
    mOriginal.reset();
    mOriginalDoc.reset();
}

QString KXPreviewSvcEntry::photoGuid() const
{
    return mPhotoGuid;
}

void KXPreviewSvcEntry::setPhotoGuid(const QString& guid)
{
    mPhotoGuid = guid;
}

// The size is written even when the result is false. A 0 on either side means that the document
// size isn't known yet.
bool KXPreviewSvcEntry::getDocumentSize(_KXSize& size) const
{
    size = mDocumentSize;
    return size.width != 0 && size.height != 0;
}

bool KXPreviewSvcEntry::getDocumentSize(_KXRect& rect) const
{
    rect = {0, 0, mDocumentSize.width, mDocumentSize.height};
    return mDocumentSize.width != 0 && mDocumentSize.height != 0;
}

// One long side is enough, and a side of exactly `kPanoSize` doesn't count.
bool KXPreviewSvcEntry::isPano() const
{
    return mDocumentSize.width > kPanoSize || mDocumentSize.height > kPanoSize;
}

// Compares without slack and without regard to a turned image. While the document size is still 0
// x 0 this holds for an ordinary rectangle of any size, so the answer means something only once
// the size is known.
bool KXPreviewSvcEntry::isFullSize(const _KXRect& rect) const
{
    return rect.width >= mDocumentSize.width && rect.height >= mDocumentSize.height;
}

// Both sides must fit, so a long narrow strip is not a thumbnail.
bool KXPreviewSvcEntry::isThumbnail(const _KXRect& rect) const
{
    return rect.width <= kThumbnailSide && rect.height <= kThumbnailSide;
}

bool KXPreviewSvcEntry::isThumbnail(__KXImage* image) const
{
    return image && isThumbnail(KXImageGetBounds(image));
}

// Answers false until the document size is known. After that a composite counts whatever its size,
// while a best preview has to measure up to the document.
bool KXPreviewSvcEntry::hasFullSize() const
{
    const int W = mDocumentSize.width;
    const int H = mDocumentSize.height;
    if (W == 0 || H == 0)
        return false;
    if (mComposite.image)
        return true;
    if (!mBestPreview.image)
        return false;
    const int w = KXImageGetWidth(mBestPreview.image);
    const int h = KXImageGetHeight(mBestPreview.image);
    // The second test accepts a preview turned by a quarter against the document. For a 6000 x
    // 4000 document, 5984 x 3984 passes the first test and 4000 x 6000 passes the second; 5983 x
    // 4000 fails both.
    return (h >= H - kFullSizeSlack && w >= W - kFullSizeSlack) || (h >= W - kFullSizeSlack && w >= H - kFullSizeSlack);
}

// Accepts RGB documents of 8 to 16 bits, both ends included; a null document is not supported.
bool KXPreviewSvcEntry::isFileSupported(__KXDoc* doc)
{
    return doc && doc->depth >= 8 && doc->depth <= 16 && doc->colorSpace == kKXColorSpaceTypeRGB;
}

// Setting the state it already has changes nothing at all: the stale mark and the error count stay
// as they are.
void KXPreviewSvcEntry::setState(KXPreviewSvcState state)
{
    if (mState.load() == state)
        return;
    // Only a good result forgives earlier failures; other states keep the count of tries.
    if (state == kPreviewEntryGood)
        mErrorTries = 0;
    mState.exchange(state);
    mStateStale = false;
}

bool KXPreviewSvcEntry::error() const
{
    const KXPreviewSvcState state = mState.load();
    return state == kPreviewEntryFileNotValid || state == kPreviewEntryError;
}

// Records the size that clients want for the HQ thumbnail and notes what a change of size means
// for the flags and for a load under way. A size with a zero or negative side clears the request.
void KXPreviewSvcEntry::setThumbnailHQRequestedSize(const _KXSize& size)
{
    if (size.width > 0 && size.height > 0) {
        // One longer side makes the request larger: going from 200 x 150 to 180 x 300 counts,
        // because the height grew.
        const bool larger = size.width > mHQRequestedSize.width || size.height > mHQRequestedSize.height;
        // An earlier job may have found the smaller size unobtainable or obtained it; for the
        // larger one that says nothing, so it is assumed to exist until a job shows otherwise.
        if (mHQExists && larger)
            mHQRequestedSizeExists = true;
        // The load under way was started for the smaller size, so its outcome won't settle the new
        // request.
        if (larger && mState.load() == kPreviewEntryLoading)
            mStateStale = true;
        // Compares with the old size, so it has to come before the assignment below. A smaller
        // size marks the request dirty as well.
        if (size.width != mHQRequestedSize.width || size.height != mHQRequestedSize.height)
            mHQRequestedSizeDirty = true;
        mHQRequestedSize = size;
        return;
    }
    clearThumbnailHQRequestedSize();
}

void KXPreviewSvcEntry::clearThumbnailHQRequestedSize()
{
    // Must be worked out before the size is zeroed. Clearing a request that was already empty
    // leaves the entry not stale.
    mStateStale = mHQRequestedSize.width != 0 || mHQRequestedSize.height != 0;
    mHQRequestedSize = {0, 0};
}

// Clients form a set under a lock of their own. A client added twice is held once, and one
// `removeClient` takes it out.
void KXPreviewSvcEntry::addClient(int client)
{
    const QMutexLocker lock(&mClientsLock);
    mClients.insert(client);
}

void KXPreviewSvcEntry::removeClient(int client)
{
    const QMutexLocker lock(&mClientsLock);
    mClients.remove(client);
}

// Returns a copy, so the caller can walk it while other threads add and remove clients.
QSet<int> KXPreviewSvcEntry::getClients() const
{
    const QMutexLocker lock(&mClientsLock);
    return mClients;
}

// Stops at 0 even when several threads lower it together. A failed exchange reloads `current`, so
// the test against 0 is made again on the fresh value; with a plain decrement, two threads that
// both saw 1 would end at -1.
void KXPreviewSvcEntry::decrementCachePriority()
{
    int current = mCachePriority.load();
    while (current > 0 && !mCachePriority.compare_exchange_weak(current, current - 1)) {}
}

// A timer that was never started gives a response time of 0.
void KXPreviewSvcEntry::stopJobResponseTimer()
{
    mJobResponseTime = mJobResponseTimer.isValid() ? mJobResponseTimer.elapsed() : 0;
}

// Returns the cached total unless it is 0 or a recount is asked for. An entry without images has a
// total of 0 and is therefore counted anew on each call. The result is rounded down: 1535 bytes
// give 1 KB.
uint64_t KXPreviewSvcEntry::memoryKB(bool recompute)
{
    if (mMemorySize != 0 && !recompute)
        return mMemorySize / 1024;
    const QMutexLocker lock(&mLock);
    uint64_t bytes = bytesOf(mBestPreview) + bytesOf(mComposite) + bytesOf(mOriginal);
    // List thumbnails are counted by their image alone; mips are counted for the best preview and
    // the composite.
    for (const KXPreviewSvcPreview& preview : mPreviewsHQ)
        bytes += bytesOf(preview.image);
    for (const KXPreviewSvcPreview& preview : mThumbnailsLQ)
        bytes += bytesOf(preview.image);
    if (!mFinalImage.isNull())
        bytes += uint64_t(mFinalImage.sizeInBytes());
    mMemorySize = bytes;
    return bytes / 1024;
}

// Clearing

void KXPreviewSvcEntry::clearBestPreview()
{
    // Lets go of the image and its identity but leaves the mips and the cached total, which
    // `clearBigImages` deals with.
    const QMutexLocker lock(&mLock);
    mBestPreview.image.reset();
    mBestPreview.ndeSettings.clear();
    mBestPreview.serial = 0;
}

void KXPreviewSvcEntry::clearComposite()
{
    const QMutexLocker lock(&mLock);
    mComposite.image.reset();
    mComposite.ndeSettings.clear();
    mComposite.serial = 0;
}

// The four calls each take `mLock` for themselves, so it is taken here only afterwards, for the
// total. Another thread may get in between the steps and see one picture gone and the other still
// there.
void KXPreviewSvcEntry::clearBigImages()
{
    clearBestPreview();
    setBestPreviewMips(nullptr);
    clearComposite();
    setCompositeMips(nullptr);
    const QMutexLocker lock(&mLock);
    mMemorySize = 0;
}

void KXPreviewSvcEntry::clearOriginal()
{
    const QMutexLocker lock(&mLock);
    mOriginal.reset();
    mMemorySize = 0;
}

void KXPreviewSvcEntry::clearThumbnailHQ()
{
    const QMutexLocker lock(&mLock);
    mPreviewsHQ.clear();
}

void KXPreviewSvcEntry::clearThumbnailLQ()
{
    const QMutexLocker lock(&mLock);
    mThumbnailsLQ.clear();
}

// Puts the entry back to its beginning: images dropped, state empty, flags hopeful, state machines
// restarted. The original and its document survive unless the caller asks for them to go too.
void KXPreviewSvcEntry::invalidate(bool clearOriginalToo)
{
    {
        // The lock ends with this block because `clearOriginal`, `setOriginalDoc` and
        // `resetFSMMementos` further down take it themselves.
        const QMutexLocker lock(&mLock);
        mThumbnailsLQ.clear();
        mPreviewsHQ.clear();
        mComposite = {};
        mBestPreview = {};
        mMemorySize = 0;
    }
    mColorProfile.reset();
    if (clearOriginalToo) {
        clearOriginal();
        setOriginalDoc(nullptr);
    }
    if (mState.load() != kPreviewEntryEmpty) {
        mState = kPreviewEntryEmpty;
        mStateStale = false;
    }
    // True means "not known to be missing". What earlier jobs failed to find is forgotten, so the
    // state machines will look for these images again; left at false, the matching criteria would
    // keep steering them away.
    mLQExists = mHQExists = mHQRequestedSizeExists = mBestPreviewExists = true;
    mOneShot = false;
    mStateStale = false;
    // The photo's state machines start again from their first state.
    resetFSMMementos();
}

bool KXPreviewSvcEntry::empty()
{
    // The original is not looked at, so an entry holding nothing else still counts as empty.
    const QMutexLocker lock(&mLock);
    return mThumbnailsLQ.isEmpty() && mPreviewsHQ.isEmpty() && !mBestPreview.image && !mComposite.image;
}

// Image store

bool KXPreviewSvcEntry::addThumbnailHQNoLock(KXPreviewSvcPreview& preview)
{
    // Returns whether the image was taken. With serial 5 in the slot, an incoming 4 is refused,
    // while 5 and 6 replace it.
    for (KXPreviewSvcPreview& held : mPreviewsHQ) {
        if (!sameSlot(held, preview))
            continue;
        // An older rendering never replaces a newer one.
        if (held.serial > preview.serial)
            return false;
        held = preview;
        mMemorySize = 0;
        return true;
    }
    // A new slot goes to the end, where `getThumbnailCopy`, which walks backwards, finds it first.
    mPreviewsHQ.append(preview);
    mMemorySize = 0;
    return true;
}

// Unlike the HQ variant, this replaces without looking at the serial. The result tells whether a
// held image was replaced: false means that the image was appended, not that it was refused.
bool KXPreviewSvcEntry::addThumbnailLQNoLock(KXPreviewSvcPreview& preview)
{
    mMemorySize = 0;
    for (KXPreviewSvcPreview& held : mThumbnailsLQ) {
        if (sameSlot(held, preview)) {
            held = preview;
            return true;
        }
    }
    mThumbnailsLQ.append(preview);
    return false;
}

bool KXPreviewSvcEntry::addThumbnailHQ(__KXImage* image, const std::string& settings, int serial,
                                       const QString& displayProfile, int origin)
{
    // The reference is taken before the lock, which then covers only the change to the list.
    KXPreviewSvcPreview preview = makePreview(image, settings, serial, displayProfile, origin);
    const QMutexLocker lock(&mLock);
    return addThumbnailHQNoLock(preview);
}

bool KXPreviewSvcEntry::addThumbnailLQ(__KXImage* image, const std::string& settings, int serial,
                                       const QString& displayProfile, int origin)
{
    KXPreviewSvcPreview preview = makePreview(image, settings, serial, displayProfile, origin);
    const QMutexLocker lock(&mLock);
    return addThumbnailLQNoLock(preview);
}

void KXPreviewSvcEntry::setComposite(__KXImage* image, const std::string& settings, int serial,
                                     const QString& displayProfile)
{
    const QMutexLocker lock(&mLock);
    // Replaces the whole record, including its mips, so `setCompositeMips` has to be called after
    // this and not before.
    mComposite = makePreview(image, settings, serial, displayProfile, 3);
    mMemorySize = 0;
}

void KXPreviewSvcEntry::setBestPreview(__KXImage* image, const std::string& settings, int serial,
                                       const QString& displayProfile)
{
    const QMutexLocker lock(&mLock);
    // As with the composite, the old mips go with the old record; `setBestPreviewMips` must
    // follow.
    mBestPreview = makePreview(image, settings, serial, displayProfile, 1);
    mMemorySize = 0;
}

void KXPreviewSvcEntry::setCompositeMips(KXMipList* mips)
{
    const QMutexLocker lock(&mLock);
    mComposite.mips = KXRetain(mips);
    mMemorySize = 0;
}

void KXPreviewSvcEntry::setBestPreviewMips(KXMipList* mips)
{
    const QMutexLocker lock(&mLock);
    mBestPreview.mips = KXRetain(mips);
    mMemorySize = 0;
}

// Keeps only the image. Its serial, settings and display are dropped, which is why lookups that
// return the original report serial 0 and no profile.
void KXPreviewSvcEntry::setOriginal(const KXPreviewSvcPreview& original)
{
    const QMutexLocker lock(&mLock);
    mOriginal = original.image;
    mMemorySize = 0;
}

void KXPreviewSvcEntry::setOriginalDoc(__KXDoc* doc)
{
    const QMutexLocker lock(&mLock);
    mOriginalDoc = KXRetainC(doc);
    mMemorySize = 0;
}

// Takes one LQ result of a job. A null image means that the photo has no such thumbnail, and that
// is remembered; an image of an unusable format is turned away without changing what is known.
bool KXPreviewSvcEntry::setImageThumbnailLQ(KXPreviewSvcPreview& preview)
{
    if (!preview.image) {
        mLQExists = false;
        return false;
    }
    if (!usableThumbnail(preview.image))
        return false;
    addThumbnailLQNoLock(preview);
    mLQExists = true;
    return true;
}

// Takes an HQ result and derives an LQ thumbnail from it, so that both sizes show the same
// rendering.
bool KXPreviewSvcEntry::setImageThumbnailHQ(KXPreviewSvcPreview& preview)
{
    // Cleared first, so it stays false when the image is missing, unusable or older than the one
    // held.
    mHQExists = false;
    if (!usableThumbnail(preview.image))
        return false;
    bool accepted = addThumbnailHQNoLock(preview);
    if (accepted) {
        __KXImage* small = nullptr;
        // A failed reduction is passed over: the HQ image stays accepted and the LQ list simply
        // isn't renewed.
        if (KXImageFormatCreateThumbnailFromImage(preview.image, kLQBox.width, kLQBox.height, &small) == 0 && small) {
            KXPreviewSvcPreview thumbnail;
            // The new image already carries a reference for us, so it is adopted rather than
            // retained; retaining would leak it.
            thumbnail.image = KXAdoptC(small);
            thumbnail.serial = preview.serial;
            // Settings and display are copied so that the small image lands in the LQ slot that
            // matches its HQ source.
            thumbnail.ndeSettings = preview.ndeSettings;
            thumbnail.displayProfile = preview.displayProfile;
            thumbnail.origin = preview.origin;
            addThumbnailLQNoLock(thumbnail);
        }
        mHQExists = true;
    }
    // Worked out even after a refusal, because the newer image that caused it may itself meet the
    // requested size.
    mHQRequestedSizeExists
        = hasThumbnailHQRequestedSizeNoLock(preview.ndeSettings, preview.serial, {preview.displayProfile});
    return accepted;
}

// An HQ thumbnail that came along with a composite. It only has to be non-null and not older than
// the held one; it makes no LQ thumbnail and leaves `mHQExists` alone.
void KXPreviewSvcEntry::setImageThumbnailHQFromComposite(KXPreviewSvcPreview& preview)
{
    if (!preview.image || !addThumbnailHQNoLock(preview))
        return;
    mHQRequestedSizeExists
        = hasThumbnailHQRequestedSizeNoLock(preview.ndeSettings, preview.serial, {preview.displayProfile});
    if (mDebugLogging >= 3)
        qDebug() << "KXPSE: Thumbnail HQ [from composite] Size: " << KXImageGetWidth(preview.image) << "x"
                 << KXImageGetHeight(preview.image);
}

void KXPreviewSvcEntry::setImageBestPreview(KXPreviewSvcPreview& preview)
{
    // An embedded preview no larger than a thumbnail is of no use as the best preview, so it is
    // noted as not existing. A best preview held from before stays in place.
    if (!preview.image || isThumbnail(preview.image)) {
        mBestPreviewExists = false;
        return;
    }
    mBestPreview = preview;
    mMemorySize = 0;
    mBestPreviewExists = true;
    if (mDebugLogging >= 3)
        qDebug() << "KXPSE: Best Preview Size: " << KXImageGetWidth(preview.image) << "x"
                 << KXImageGetHeight(preview.image);
}

// A composite job without an image marks the file as not valid. A composite held from before is
// not removed.
void KXPreviewSvcEntry::setImageComposite(KXPreviewSvcPreview& preview)
{
    if (!preview.image) {
        setState(kPreviewEntryFileNotValid);
        return;
    }
    // The composite's own dimensions become the document size that `isPano`, `isFullSize` and
    // `hasFullSize` compare against.
    mDocumentSize = {KXImageGetWidth(preview.image), KXImageGetHeight(preview.image)};
    mComposite = preview;
    mMemorySize = 0;
    if (mDebugLogging >= 3)
        qDebug() << "KXPSE: Composite Size: " << KXImageGetWidth(preview.image) << "x"
                 << KXImageGetHeight(preview.image);
}

// Files a job's images by its flags. The tests run in order and the first match decides, so a job
// with both the thumbnail and the by-size flag is treated as a thumbnail job. Images of a job with
// none of these flags are dropped.
int KXPreviewSvcEntry::setImage(int jobFlags, int64_t jobTime, const KXPreviewSvcRunnableResults& results)
{
    const QMutexLocker lock(&mLock);
    // Iterates by value because the helpers take a reference that isn't const, while the results
    // are.
    for (KXPreviewSvcPreview preview : results.previews) {
        if (jobFlags & kKXImageFormatExtractThumbnail) {
            setImageThumbnailLQ(preview);
            mThumbnailJobTime = jobTime;
        } else if (jobFlags & kKXImageFormatExtractFullSizePreview) {
            setImageBestPreview(preview);
        } else if (jobFlags & kKXImageFormatGetComposite) {
            // One composite job can return the composite and HQ thumbnails made from it; the mark
            // on the image tells them apart. Only the composite itself records the job time.
            if (preview.fromComposite) {
                setImageThumbnailHQFromComposite(preview);
            } else {
                setImageComposite(preview);
                mCompositeJobTime = jobTime;
            }
        } else if (jobFlags & kKXImageFormatBySize) {
            setImageThumbnailHQ(preview);
            mPreviewJobTime = jobTime;
        }
    }
    mMemorySize = 0;
    return 0;
}

int KXPreviewSvcEntry::countThumbnailHQ()
{
    const QMutexLocker lock(&mLock);
    return int(mPreviewsHQ.size());
}

int KXPreviewSvcEntry::countThumbnailLQ()
{
    const QMutexLocker lock(&mLock);
    return int(mThumbnailsLQ.size());
}

// Lookups

bool KXPreviewSvcEntry::ndeMatch(const KXPreviewSvcPreview& preview, const std::string& settings)
{
    // An image without settings answers only a request without settings. Otherwise one hit is
    // enough: an image made with "a" and "b" matches a request for "b" but not for "c".
    if (preview.ndeSettings.empty())
        return settings.empty();
    return std::find(preview.ndeSettings.begin(), preview.ndeSettings.end(), settings) != preview.ndeSettings.end();
}

// Shared search behind the `getPreviewCopy` variants. The outputs are reset first, so a null image
// afterwards means that nothing matched.
void KXPreviewSvcEntry::copyFirstMatchingPreview(KXSharedPtrC<__KXImage>& image, bool anySettings,
                                                 const std::function<bool(const KXPreviewSvcPreview&)>& matches,
                                                 int& serial, KXColorProfilePtr& profile, int& origin)
{
    image.reset();
    profile.reset();
    serial = 0;
    origin = 0;
    const QMutexLocker lock(&mLock);
    // A request without settings is answered by the original if there is one, ahead of other
    // candidates and without asking `matches`. Serial and origin stay 0 and the profile null.
    if (anySettings && mOriginal) {
        image = mOriginal;
        return;
    }
    const auto take = [&](const KXPreviewSvcPreview& preview) {
        image = preview.image;
        serial = preview.serial;
        origin = preview.origin;
        profile = profileOf(preview.colorProfile);
    };
    // The single large images come before the lists, so a thumbnail is returned only when neither
    // of them matches.
    for (const KXPreviewSvcPreview* single : {&mComposite, &mBestPreview}) {
        if (single->image && matches(*single))
            return take(*single);
    }
    for (const QList<KXPreviewSvcPreview>* list : {&mPreviewsHQ, &mThumbnailsLQ}) {
        for (const KXPreviewSvcPreview& preview : *list) {
            if (preview.image && matches(preview))
                return take(preview);
        }
    }
}

// Asks for one settings ID, which may be any of those the image was made with.
void KXPreviewSvcEntry::getPreviewCopy(KXSharedPtrC<__KXImage>& image, const std::string& settings,
                                       const QString& displayProfile, int& serial, KXColorProfilePtr& profile,
                                       int& origin)
{
    copyFirstMatchingPreview(
        image, settings.empty(),
        [&](const KXPreviewSvcPreview& preview) {
            return ndeMatch(preview, settings) && preview.displayProfile == displayProfile;
        },
        serial, profile, origin);
}

// Asks for the full list: the image must have the same IDs in the same order. An image made with
// "a" and "b" is found by {"a", "b"} but not by {"a"}.
void KXPreviewSvcEntry::getPreviewCopy(KXSharedPtrC<__KXImage>& image, const std::vector<std::string>& settings,
                                       const QString& displayProfile, int& serial, KXColorProfilePtr& profile,
                                       int& origin)
{
    copyFirstMatchingPreview(
        image, settings.empty(),
        [&](const KXPreviewSvcPreview& preview) {
            return preview.ndeSettings == settings && preview.displayProfile == displayProfile;
        },
        serial, profile, origin);
}

// Finds an image that covers the wanted size, trying LQ thumbnails first, then HQ, best preview
// and composite, so the smaller kinds win when they suffice. If none covers it, the original
// serves a request without settings, and after that an image that is too small.
void KXPreviewSvcEntry::getPreviewCopyBySize(KXSharedPtrC<__KXImage>& image, const std::string& settings,
                                             const QString& displayProfile, const _KXSize& size, int& serial,
                                             KXColorProfilePtr& profile, int& origin)
{
    // The serial is both input and output: when nothing is found, the caller gets its own value
    // back.
    const int fallbackSerialIn = serial;
    image.reset();
    profile.reset();
    serial = 0;
    origin = 0;
    const QMutexLocker lock(&mLock);
    // These point into the lists and members, so they are valid only while the lock is held; the
    // image is copied out before the return.
    const KXPreviewSvcPreview* fallback = nullptr;
    const KXPreviewSvcPreview* chosen = nullptr;
    const auto consider = [&](const KXPreviewSvcPreview& preview) {
        if (chosen || !preview.image || !ndeMatch(preview, settings) || preview.displayProfile != displayProfile)
            return;
        // Both sides must reach the size. With LQ at 160 x 120 and HQ at 1024 x 768, a request for
        // 800 x 600 chooses HQ. A request for 2000 x 1500 chooses none, and the fallback is HQ,
        // because a later candidate overwrites an earlier one.
        if (KXImageGetWidth(preview.image) >= size.width && KXImageGetHeight(preview.image) >= size.height)
            chosen = &preview;
        else
            fallback = &preview;
    };
    for (const KXPreviewSvcPreview& preview : mThumbnailsLQ)
        consider(preview);
    for (const KXPreviewSvcPreview& preview : mPreviewsHQ)
        consider(preview);
    consider(mBestPreview);
    consider(mComposite);
    if (chosen) {
        image = chosen->image;
        serial = chosen->serial;
        origin = chosen->origin;
        profile = profileOf(chosen->colorProfile);
        return;
    }
    if (settings.empty() && mOriginal) {
        image = mOriginal;
        return;
    }
    if (fallback) {
        image = fallback->image;
        serial = fallback->serial;
        profile = profileOf(fallback->colorProfile);
        return;
    }
    serial = fallbackSerialIn;
}

// Gives whatever thumbnail is at hand, whichever settings or display it was made for, and reports
// its display and profile code so that the caller can judge it. HQ comes before LQ, and within a
// list the last slot comes first.
bool KXPreviewSvcEntry::getThumbnailCopy(KXSharedPtrC<__KXImage>& image, int& serial, QString& displayProfile,
                                         KXColorProfileStandardProfile& colorProfile)
{
    image.reset();
    serial = 0;
    displayProfile.clear();
    colorProfile = KXColorProfileStandardProfile {};
    const QMutexLocker lock(&mLock);
    for (const QList<KXPreviewSvcPreview>* list : {&mPreviewsHQ, &mThumbnailsLQ}) {
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            if (it->image) {
                image = it->image;
                serial = it->serial;
                displayProfile = it->displayProfile;
                colorProfile = it->colorProfile;
                return true;
            }
        }
    }
    return false;
}

// Without a composite, the image and serial are left as passed in, and the result then only tells
// whether the caller's pointer was set. Pass an empty pointer to learn whether a composite is
// held.
bool KXPreviewSvcEntry::getCompositeCopy(KXSharedPtrC<__KXImage>& image, int& serial)
{
    const QMutexLocker lock(&mLock);
    if (mComposite.image) {
        image = mComposite.image;
        serial = mComposite.serial;
    }
    return bool(image);
}

KXSharedPtrC<__KXImage> KXPreviewSvcEntry::getOriginalCopy()
{
    const QMutexLocker lock(&mLock);
    return mOriginal;
}

bool KXPreviewSvcEntry::hasThumbnailHQ()
{
    const QMutexLocker lock(&mLock);
    for (const KXPreviewSvcPreview& preview : mPreviewsHQ) {
        if (!preview.image)
            continue;
        // Without a requested size, any HQ image will do. With one, reaching it on a single side
        // is enough, but here without the slack that the other checks allow.
        if ((mHQRequestedSize.width == 0 && mHQRequestedSize.height == 0)
            || KXImageGetWidth(preview.image) >= mHQRequestedSize.width
            || KXImageGetHeight(preview.image) >= mHQRequestedSize.height)
            return true;
    }
    return false;
}

// Tests whether each display in the set has an image with exactly these settings, a serial not
// below the minimum and a pass from `test`. Images for A alone fail the set {A, B}, as 1 is not 2.
// An empty set is met by nothing at all, 0 being equal to 0, so callers should name a display. The
// caller holds `mLock`.
template <class Test>
bool KXPreviewSvcEntry::everyDisplayHas(const QList<KXPreviewSvcPreview>& list,
                                        const std::vector<std::string>& settings, int minimumSerial,
                                        const QSet<QString>& displays, Test test) const
{
    int count = 0;
    for (const QString& display : displays) {
        for (const KXPreviewSvcPreview& preview : list) {
            if (preview.image && preview.ndeSettings == settings && preview.serial >= minimumSerial
                && preview.displayProfile == display && test(preview)) {
                ++count;
                // Without this, two matching images for one display would be counted twice and
                // could hide a display that has none.
                break;
            }
        }
    }
    return count == displays.size();
}

// Stricter than `hasThumbnailHQRequestedSize`: both sides must come within the slack. With no
// requested size the limits are negative and any image passes.
bool KXPreviewSvcEntry::hasThumbnailHQ(const std::vector<std::string>& settings, int minimumSerial,
                                       const QSet<QString>& displays)
{
    const QMutexLocker lock(&mLock);
    const _KXSize r = mHQRequestedSize;
    return everyDisplayHas(mPreviewsHQ, settings, minimumSerial, displays, [&](const KXPreviewSvcPreview& p) {
        return KXImageGetWidth(p.image) >= r.width - kRequestedSizeSlack
            && KXImageGetHeight(p.image) >= r.height - kRequestedSizeSlack;
    });
}

bool KXPreviewSvcEntry::hasThumbnailHQRequestedSizeNoLock(const std::vector<std::string>& settings, int minimumSerial,
                                                          const QSet<QString>& displays) const
{
    const _KXSize r = mHQRequestedSize;
    return everyDisplayHas(mPreviewsHQ, settings, minimumSerial, displays, [&](const KXPreviewSvcPreview& p) {
        // One side is enough because an image fitted into a box touches it on one side only. For a
        // 1000 x 1000 request, a 3:2 photo gives about 1000 x 667, which passes here but not in
        // `hasThumbnailHQ`.
        return KXImageGetWidth(p.image) >= r.width - kRequestedSizeSlack
            || KXImageGetHeight(p.image) >= r.height - kRequestedSizeSlack;
    });
}

bool KXPreviewSvcEntry::hasThumbnailHQRequestedSize(const std::vector<std::string>& settings, int minimumSerial,
                                                    const QSet<QString>& displays)
{
    const QMutexLocker lock(&mLock);
    return hasThumbnailHQRequestedSizeNoLock(settings, minimumSerial, displays);
}

// Asks whether the displays already have HQ thumbnails rendered from the photo data, judged by the
// origin kept with the image; size plays no part.
bool KXPreviewSvcEntry::thumbnailHQMadeWithComposite(const std::vector<std::string>& settings, int minimumSerial,
                                                     const QSet<QString>& displays)
{
    const QMutexLocker lock(&mLock);
    return everyDisplayHas(mPreviewsHQ, settings, minimumSerial, displays, [](const KXPreviewSvcPreview& p) {
        return p.origin == kKXImageCacheOriginComposite || p.origin == kKXImageCacheOriginRawlix;
    });
}

// Any display will do here; the overloads below ask for a whole set of displays or for one.
bool KXPreviewSvcEntry::hasThumbnailLQ(const std::vector<std::string>& settings, int minimumSerial)
{
    const QMutexLocker lock(&mLock);
    for (const KXPreviewSvcPreview& preview : mThumbnailsLQ) {
        if (preview.image && preview.ndeSettings == settings && preview.serial >= minimumSerial)
            return true;
    }
    return false;
}

bool KXPreviewSvcEntry::hasThumbnailLQ(const std::vector<std::string>& settings, int minimumSerial,
                                       const QSet<QString>& displays)
{
    const QMutexLocker lock(&mLock);
    return everyDisplayHas(mThumbnailsLQ, settings, minimumSerial, displays,
                           [](const KXPreviewSvcPreview&) { return true; });
}

bool KXPreviewSvcEntry::hasThumbnailLQ(const std::vector<std::string>& settings, int minimumSerial,
                                       const QString& displayProfile)
{
    const QMutexLocker lock(&mLock);
    for (const KXPreviewSvcPreview& preview : mThumbnailsLQ) {
        if (preview.image && preview.ndeSettings == settings && preview.serial >= minimumSerial
            && preview.displayProfile == displayProfile)
            return true;
    }
    return false;
}

void KXPreviewSvcEntry::getPreviewCopy(KXSharedPtrC<__KXImage>& image, const std::string& settings,
                                       const QString& displayProfile, int& serial, int& origin)
{
    KXColorProfilePtr unused;
    getPreviewCopy(image, settings, displayProfile, serial, unused, origin);
}

void KXPreviewSvcEntry::getPreviewCopy(KXSharedPtrC<__KXImage>& image, const std::vector<std::string>& settings,
                                       const QString& displayProfile, int& serial, int& origin)
{
    KXColorProfilePtr unused;
    getPreviewCopy(image, settings, displayProfile, serial, unused, origin);
}

void KXPreviewSvcEntry::getPreviewCopyBySize(KXSharedPtrC<__KXImage>& image, const std::string& settings,
                                             const QString& displayProfile, const _KXSize& size, int& serial,
                                             int& origin)
{
    KXColorProfilePtr unused;
    getPreviewCopyBySize(image, settings, displayProfile, size, serial, unused, origin);
}

// Mementos and criteria

void KXPreviewSvcEntry::addFSMMemento(KXPreviewSvcFSMMemento* memento)
{
    // No reference is taken for the list, yet `removeMemento` and the destructor release one, so
    // the caller hands over its own. Add a memento once only: `removeMemento` drops duplicates
    // together but releases a single reference.
    if (!memento)
        return;
    const QMutexLocker lock(&mLock);
    mMementos.append(memento);
}

void KXPreviewSvcEntry::removeMemento(KXPreviewSvcFSMMemento* memento)
{
    const QMutexLocker lock(&mLock);
    // The release depends on the memento having been in the list, so a second call for the same
    // one does nothing.
    if (mMementos.removeAll(memento) > 0) {
        memento->setEntry(nullptr);
        memento->Release();
    }
}

// The list is a copy, but the pointers carry no extra reference; they are good only as long as the
// mementos stay with the entry or are held elsewhere.
QList<KXPreviewSvcFSMMemento*> KXPreviewSvcEntry::getFSMMementos() const
{
    const QMutexLocker lock(&mLock);
    return mMementos;
}

// Returns a borrowed pointer, or null if the photo has no memento for this machine.
KXPreviewSvcFSMMemento* KXPreviewSvcEntry::mementoForFSM(KXPreviewSvcFSM* machine) const
{
    const QMutexLocker lock(&mLock);
    for (KXPreviewSvcFSMMemento* memento : mMementos) {
        if (memento->stateMachine() == machine)
            return memento;
    }
    return nullptr;
}

void KXPreviewSvcEntry::resetFSMMementos()
{
    // Works on a copy so that `mLock` isn't held while the mementos reset.
    const QList<KXPreviewSvcFSMMemento*> mementos = getFSMMementos();
    for (KXPreviewSvcFSMMemento* memento : mementos)
        memento->reset();
}

// Raises the priority in any case, then wakes the state machines if asked to. Without a service or
// an engine, only the priority changes.
void KXPreviewSvcEntry::incrementCachePriority(bool needsProcessing)
{
    ++mCachePriority;
    if (!needsProcessing || !mService || !mService->getFSMEngine())
        return;
    const QMutexLocker lock(&mLock);
    for (KXPreviewSvcFSMMemento* memento : std::as_const(mMementos)) {
        // A memento in a final state has nothing left to do, so it isn't handed to the engine
        // again. The call is made with `mLock` held.
        if (!memento->finalState())
            mService->getFSMEngine()->needsProcessing(memento);
    }
}

// Answers one named criterion of a state machine. The "Loaded" names look at the images held in
// memory, the "Exists" names at what jobs have found out about the photo. A name not listed here
// counts as met, whatever value is asked for.
bool KXPreviewSvcEntry::matches(const QString& name, KXPreviewSvcFSMCriteriaValue value,
                                KXPreviewSvcFSMMemento* memento)
{
    QSet<QString> displays = memento->displayProfiles();
    // An empty set would make `everyDisplayHas` true with no image at all, so a display without a
    // name takes its place; it matches images made without a display profile.
    if (displays.isEmpty())
        displays.insert(QString());
    const std::vector<std::string> settings = memento->ndeSettings();
    const int serial = memento->serial();
    bool holds = true;
    if (name == "lqLoaded")
        holds = hasThumbnailLQ(settings, serial, displays);
    else if (name == "lqExists")
        holds = mLQExists;
    else if (name == "hqLoaded")
        holds = hasThumbnailHQ(settings, serial, displays);
    else if (name == "hqExists")
        holds = mHQExists;
    else if (name == "hqSizeValid")
        holds = thumbnailHQRequestedSizeValid();
    else if (name == "hqSizeExists")
        holds = mHQRequestedSizeExists;
    else if (name == "hqSizeLoaded")
        holds = hasThumbnailHQRequestedSize(settings, serial, displays);
    else if (name == "hqMadeWithComposite")
        holds = thumbnailHQMadeWithComposite(settings, serial, displays);
    else if (name == "bestPreviewExists")
        holds = mBestPreviewExists;
    else if (name == "hasBestPreview")
        holds = hasBestPreview();
    else if (name == "compositeLoaded")
        holds = hasComposite();
    else if (name == "pano")
        holds = isPano();
    else if (name == "raw")
        holds = mUrl.isRawPhoto();
    else if (name == "settings")
        holds = mService && mService->metadataTools() && mService->metadataTools()->hasSettings(photoGuid());
    else
        return true;
    // A value of 1 asks that the criterion hold, any other value that it not hold. With no LQ
    // thumbnail, "lqLoaded" fails for 1 and is met for 0.
    return holds == (value == 1);
}

// Turning, further lookups and diagnostics

int KXPreviewSvcEntry::rotate90(bool clockwise, int serial, bool& tooOld)
{
    const QMutexLocker lock(&mLock);
    // A turn leads from one serial to the next, so an image more than one behind has missed an
    // earlier turn. Turning to serial 7, an image at 6 can be turned, while one at 5 is stale.
    const auto stale = [&](const KXPreviewSvcPreview& preview) { return preview.image && preview.serial < serial - 1; };
    bool old = stale(mBestPreview) || stale(mComposite);
    for (const QList<KXPreviewSvcPreview>* list : {&mThumbnailsLQ, &mPreviewsHQ}) {
        for (const KXPreviewSvcPreview& preview : *list)
            old = old || stale(preview);
    }
    // One stale image calls off the whole turn before anything is changed, so the images can't end
    // up in different orientations. The return is still no error; `tooOld` carries the news and is
    // not written otherwise, so the caller must start it at false.
    if (old) {
        tooOld = true;
        return kKXNoError;
    }
    // Done after the stale check, so that a refused turn leaves the document size as it was.
    std::swap(mDocumentSize.width, mDocumentSize.height);
    int status = kKXNoError;
    const auto turn = [&](const KXPreviewSvcPreview& from, KXPreviewSvcPreview& to) {
        __KXImage* turned = nullptr;
        status = clockwise ? KXImageRotate90CW(from.image, kKXImageDataSourceDefault, &turned)
                           : KXImageRotate90CCW(from.image, kKXImageDataSourceDefault, &turned);
        if (status != kKXNoError || !turned)
            return false;
        to = {};
        to.image = KXAdoptC(turned);
        to.ndeSettings = from.ndeSettings;
        to.displayProfile = from.displayProfile;
        to.origin = from.origin;
        // A serial of -1 means that the turn brings no new serial, and the images keep theirs.
        to.serial = serial == -1 ? from.serial : serial;
        return true;
    };
    // The list is emptied by the swap and rebuilt from the turned images, so one that couldn't be
    // turned drops out instead of staying in its old orientation.
    QList<KXPreviewSvcPreview> lq;
    lq.swap(mThumbnailsLQ);
    for (const KXPreviewSvcPreview& preview : lq) {
        KXPreviewSvcPreview turned;
        if (preview.image && turn(preview, turned))
            addThumbnailLQNoLock(turned);
    }
    QList<KXPreviewSvcPreview> hq;
    hq.swap(mPreviewsHQ);
    for (const KXPreviewSvcPreview& preview : hq) {
        KXPreviewSvcPreview turned;
        if (preview.image && turn(preview, turned))
            addThumbnailHQNoLock(turned);
    }
    for (KXPreviewSvcPreview* single : {&mBestPreview, &mComposite}) {
        KXPreviewSvcPreview turned;
        if (single->image && turn(*single, turned)) {
            // `turn` starts from an empty record and doesn't carry the mips over, so they are
            // attached here and turned in place to agree with the image.
            turned.mips = single->mips;
            if (turned.mips)
                turned.mips->rotate90(clockwise);
            *single = turned;
        }
    }
    mMemorySize = 0;
    return status;
}

void KXPreviewSvcEntry::getPreviewCopyBySN(KXSharedPtrC<__KXImage>& image, const std::string& settings,
                                           const QString& displayProfile, int minimumSerial, KXColorProfilePtr& profile,
                                           int& origin)
{
    // The search order is composite, best preview, HQ and then LQ, and the first image whose
    // serial is not below the minimum wins. It need not be the newest one held.
    image.reset();
    profile.reset();
    origin = 0;
    const QMutexLocker lock(&mLock);
    const auto matches = [&](const KXPreviewSvcPreview& preview, bool anyDisplayWhenEmpty) {
        // Only LQ thumbnails may be stored without a display and still answer a request for a
        // particular one; the other kinds must match the display exactly.
        const bool display
            = preview.displayProfile == displayProfile || (anyDisplayWhenEmpty && preview.displayProfile.isEmpty());
        return preview.image && ndeMatch(preview, settings) && display && preview.serial >= minimumSerial;
    };
    const auto take = [&](const KXPreviewSvcPreview& preview) {
        image = preview.image;
        origin = preview.origin;
        profile = profileOf(preview.colorProfile);
    };
    for (const KXPreviewSvcPreview* single : {&mComposite, &mBestPreview}) {
        if (matches(*single, false))
            return take(*single);
    }
    for (const KXPreviewSvcPreview& preview : mPreviewsHQ) {
        if (matches(preview, false))
            return take(preview);
    }
    for (const KXPreviewSvcPreview& preview : mThumbnailsLQ) {
        if (matches(preview, true))
            return take(preview);
    }
}

// Finds the newest image for a display whatever its settings, and tells the caller which settings
// it has. The outputs stay reset when the display has none.
void KXPreviewSvcEntry::getMostRecentPreviewCopy(const QString& displayProfile, KXSharedPtrC<__KXImage>& image,
                                                 std::vector<std::string>& settings, int& serial, int& origin)
{
    image.reset();
    settings.clear();
    serial = 0;
    origin = 0;
    const QMutexLocker lock(&mLock);
    std::vector<KXPreviewSvcPreview> found;
    const auto collect = [&](const KXPreviewSvcPreview& preview) {
        if (preview.image && preview.displayProfile == displayProfile)
            found.push_back(preview);
    };
    collect(mComposite);
    collect(mBestPreview);
    for (const KXPreviewSvcPreview& preview : mPreviewsHQ)
        collect(preview);
    for (const KXPreviewSvcPreview& preview : mThumbnailsLQ)
        collect(preview);
    if (found.empty())
        return;
    // Sorts by serial and then by width, so the last element is the widest of the newest. Among
    // serial 4 at 6000 wide and serial 5 at 160 and 1024 wide, the 1024 image is taken: a newer
    // rendering beats a larger one.
    std::sort(found.begin(), found.end(), [](const KXPreviewSvcPreview& a, const KXPreviewSvcPreview& b) {
        if (a.serial != b.serial)
            return a.serial < b.serial;
        return KXImageGetWidth(a.image) < KXImageGetWidth(b.image);
    });
    const KXPreviewSvcPreview& newest = found.back();
    image = newest.image;
    settings = newest.ndeSettings;
    serial = newest.serial;
    origin = newest.origin;
}

QString KXPreviewSvcEntry::debugInfo(const KXPreviewSvcPreview& preview)
{
    QString profile = "Unknown";
    switch (uint32_t(preview.colorProfile)) {
    case kKXColorProfileSRGB: profile = "sRGB"; break;
    case kKXColorProfileProPhoto: profile = "ProPhoto"; break;
    case kKXColorProfileProPhoto22: profile = "ProPhoto 2.2"; break;
    case kKXColorProfileAdobeRGB: profile = "Adobe RGB 1998"; break;
    default: break;
    }
    QStringList settings;
    for (const std::string& id : preview.ndeSettings)
        settings << QString::fromStdString(id);
    // `QString::arg` fills the lowest-numbered marker still left, so a text that starts at %2
    // works, provided the arguments come in the order of the numbers.
    return QString("sn=%2 display=%3 size=%4x%5 profile=%6 settings=%7")
        .arg(preview.serial)
        .arg(preview.displayProfile)
        .arg(KXImageGetWidth(preview.image))
        .arg(KXImageGetHeight(preview.image))
        .arg(profile, settings.join(", "));
}

QString KXPreviewSvcEntry::show()
{
    const QMutexLocker lock(&mLock);
    QString text;
    // The numbering runs on through the lists and the single images, so each line of the text has
    // its own number.
    int line = 1;
    for (const KXPreviewSvcPreview& preview : mThumbnailsLQ)
        text += QString("%1) LQ %2\n").arg(line++).arg(debugInfo(preview));
    for (const KXPreviewSvcPreview& preview : mPreviewsHQ)
        text += QString("%1) HQ %2\n").arg(line++).arg(debugInfo(preview));
    if (mBestPreview.image)
        text += QString("%1) Best %2\n").arg(line++).arg(debugInfo(mBestPreview));
    if (mComposite.image)
        text += QString("%1) Best %2\n").arg(line++).arg(debugInfo(mComposite));
    return text;
}

void KXPreviewSvcEntry::dumpInfoToLog()
{
    KXLogUTF8("***** KXPreviewSvcEntry::dumpInfoToLog() ***** \n");
    for (const KXPreviewSvcPreview& preview : mPreviewsHQ)
        KXLogUTF8("HQ Size: %dx%d\n", KXImageGetWidth(preview.image), KXImageGetHeight(preview.image));
    for (const KXPreviewSvcPreview& preview : mThumbnailsLQ)
        KXLogUTF8("LQ Size: %dx%d\n", KXImageGetWidth(preview.image), KXImageGetHeight(preview.image));
    KXLogUTF8("Composite: %s\n", mComposite.image ? "Yes" : "No");
}

// Fills gaps in the document's metadata and takes the document size from it. A document without
// metadata is left alone; the first argument is not used, and the result is 0 either way.
int KXPreviewSvcEntry::UpdateMetaData(int, __KXDoc* doc, bool swapForOrientation, bool resetDimensions)
{
    __KXMetaData* metadata = KXDocGetMetaData(doc);
    if (!metadata)
        return 0;
    const _KXRect bounds = KXDocGetBounds(doc);
    _KXSize read {0, 0};
    bool wasRead = false;
    if (!resetDimensions) {
        wasRead = KXMetaDataGetDimensions(metadata, &read);
        if (!wasRead)
            read = {0, 0};
    }
    // Dimensions are written on request, or when they were recorded with a zero side. Metadata
    // with no dimensions at all is not given any.
    if (resetDimensions || (wasRead && (read.width == 0 || read.height == 0)))
        KXMetaDataSetDimensions(metadata, {bounds.width, bounds.height});
    // The document may be a reduced version of the photo, in which case the larger recorded size
    // is the real one: 6000 x 4000 recorded against bounds of 1600 x 1067 gives 6000 x 4000. After
    // a reset `read` is still 0 x 0, so the size doesn't change here.
    if (read.width > bounds.width || read.height > bounds.height)
        mDocumentSize = read;
    KXDensityUnits units = kKXDensityUnitsNone;
    // A recorded unit is kept. Otherwise the document's density is written as a whole number over
    // 1, so 300 becomes 300/1, with its unit.
    if (!KXMetaDataGetResolutionUnits(metadata, &units) && doc->densityUnit != kKXDensityUnitsNone) {
        KXMetaDataSetResolution(metadata, {uint32_t(doc->densityX), 1}, {uint32_t(doc->densityY), 1});
        KXMetaDataSetResolutionUnits(metadata, doc->densityUnit);
    }
    if (swapForOrientation) {
        // 6 and 8 are the EXIF orientations that need a quarter turn, so the sides trade places.
        // The swap acts on the size as it stands: a second call that doesn't set the size anew
        // would swap it back.
        KXMetaDataOrientation orientation = KXMetaDataOrientation(0);
        if (KXMetaDataGetOrientation(metadata, &orientation) && (orientation == 6 || orientation == 8))
            std::swap(mDocumentSize.width, mDocumentSize.height);
    }
    float bits = 0;
    // Writes the document's depth only where no value is recorded, and not when the depth is 0.
    if (!KXMetaDataGetCompressedBitsPerPixel(metadata, &bits) && doc->depth != 0)
        KXMetaDataSetCompressedBitsPerPixel(metadata, float(doc->depth));
    return 0;
}
