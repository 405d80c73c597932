#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"

#include <list>
#include <mutex>

class KXCoreContext;

/// The list of all live contexts, for showing what the engine is doing. Thread-safe.
class KXCoreContextStatistics final : public CBaseCore {
public:
    static KXCoreContextStatistics* shared();

    void addContext(KXCoreContext* context);
    void removeContext(KXCoreContext* context);
    /// Borrowed, in the order in which they were made.
    std::list<KXCoreContext*> contextList() const;

    /// Logs how far each context is through its instructions.
    void dump() const;
    /// The image with a progress bar for each context that is under way, the first one at `origin`.
    KXSharedPtrCpp<KXCoreImage> createDumpImage(KXCoreImage* image, _KXPointF origin) const;

private:
    mutable std::mutex mMutex;
    std::list<KXCoreContext*> mContexts; // Guarded by `mMutex`.
};
