#pragma once

#include "Common/KXServices/PreviewService/KXPreviewSvcFSMFactory.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Foundation/CFBase.h"

#include <QObject>

#include <memory>

class KXPreviewSvc;

/// Walks each photo through its state machine on a thread of its own, and owns the factory of machines, which
/// reads the definitions while the engine is made.
class KXPreviewSvcFSMEngine : public QObject, public CBaseCore {
public:
    KXPreviewSvcFSMEngine(KXPreviewSvc* service, CFStringRef productName);
    ~KXPreviewSvcFSMEngine() override;

    KXPreviewSvc* service() const { return mService; }
    KXPreviewSvcFSMFactory* factory() const { return mFactory.get(); }
    /// The status of reading the definitions.
    int loadStatus() const { return mLoadStatus; }
    /// Lets the machines go, and with them their references to the engine.
    void stop() { mFactory.reset(); }

private:
    KXPreviewSvc* mService = nullptr;
    std::unique_ptr<KXPreviewSvcFSMFactory> mFactory;
    int mLoadStatus = 0;
};
