#pragma once

class IKXRawlixData;
struct __KXDoc;
struct __KXMutex;

/// Holds the lock of a document's RAW data for as long as it lives on the caller's stack. The lock is the RAW data's
/// own recursive mutex. Hold none across a wait for the engine thread, which takes the same lock.
class KXDocRawDataLocker {
public:
    KXDocRawDataLocker() = default;
    KXDocRawDataLocker(const KXDocRawDataLocker&) = delete;
    KXDocRawDataLocker& operator=(const KXDocRawDataLocker&) = delete;
    ~KXDocRawDataLocker();

    /// Locks the document's RAW data. A second call lets go of what the first one holds.
    int lock(__KXDoc* doc);
    /// The same, handing out the RAW data object.
    int lockForResize(__KXDoc* doc, IKXRawlixData*& data);
    bool isLocked() const { return mMutex != nullptr; }

private:
    void unlock();

    __KXDoc* mDoc = nullptr;
    __KXMutex* mMutex = nullptr;
    IKXRawlixData* mData = nullptr;
};
