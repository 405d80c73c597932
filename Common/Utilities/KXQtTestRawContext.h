#pragma once

#include "Common/Utilities/KXQtTestRawResults.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QObject>

class KXExploreKey;

/// Holds the one results record of the host's RAW test harness, and lends it out. Thread-safe.
class KXQtTestRawContext : public QObject {
    Q_OBJECT

public:
    static KXQtTestRawContext* sharedInstance();

    /// The record, cleared for the next photo.
    KXQtTestRawResults* createResults(const KXExploreKey& photo);
    /// Null before the first `createResults`.
    KXQtTestRawResults* getResults() const;

private:
    mutable QMutex mMutex;
    KXSharedPtrCpp<KXQtTestRawResults> mResults; ///< Guarded by `mMutex`.
};
