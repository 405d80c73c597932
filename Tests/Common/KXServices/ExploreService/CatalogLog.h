#pragma once

#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Tests/Support/TestSupport.h"

#include <string>

/// Collects the catalog's log up to the given level while it lives, and puts the catalog's log settings back after.
class CatalogLog {
public:
    explicit CatalogLog(int level)
        : mPrevious(KXExploreParams::logParams())
    {
        KXExploreParams::setLogLevel(level, KXQtLog::kLogToFile);
    }
    ~CatalogLog() { KXExploreParams::setLogLevel(mPrevious.level, mPrevious.flags); }

    std::string text() const { return mCapture.text(); }

private:
    KXQtLog::LogParams mPrevious;
    LogCapture mCapture;
};
