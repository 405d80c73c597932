#pragma once

#include "Common/DeferredJobs/PCDeferredJob.h"
#include "Platform/Core/KXSharedPtr.h"

class KXCoreStackBundle;

/// A job about one bundle, whose listeners are those registered for the bundle. The bundle is retained.
class PCDeferredJobBundle : public PCDeferredJob {
public:
    KXCoreStackBundle* bundle() const { return mBundle.get(); }
    void setBundle(KXCoreStackBundle* bundle) { mBundle = KXSharedPtrC<KXCoreStackBundle>::retain(bundle); }
    void* listenerToken() override { return mBundle.get(); }

private:
    KXSharedPtrC<KXCoreStackBundle> mBundle;
};
