#pragma once

#include "Common/KXServices/PreviewService/KXPreviewSvcFSM.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Foundation/CFBase.h"

#include <QList>
#include <QMap>

/// Reads the state machines from "PreviewSvc.json" and finds the one for a photo by its file extension and a
/// strategy. The file is read once, while the engine is made; the machines are then only read, from any thread.
///
/// The file is taken from the first place that holds it: the source tree's copy relative to the current folder, the
/// product's user data folder and its system data folder. When none
/// holds it, the last place is read and fails: the service then has no machines, and only jobs with their own flags
/// make previews. The file that the library ships is also kept as the resource ":/PreviewService/PreviewSvc.json".
class KXPreviewSvcFSMFactory {
public:
    static inline const QString kFileName = QStringLiteral("PreviewSvc.json");
    static inline const QString kSourceTreeFolder
        = QStringLiteral("../../../KXQtCore/Source/Common/KXServices/PreviewService/");

    explicit KXPreviewSvcFSMFactory(KXPreviewSvcFSMEngine* engine);
    virtual ~KXPreviewSvcFSMFactory();
    KXPreviewSvcFSMFactory(const KXPreviewSvcFSMFactory&) = delete;
    KXPreviewSvcFSMFactory& operator=(const KXPreviewSvcFSMFactory&) = delete;

    /// Where the definitions are read from for this product.
    static KXQtPath findDefinitionsFile(const QString& productName);

    int initialize(CFStringRef productName);
    /// The status of the last machine's load; machines that fail are left out and logged.
    int loadFile(const KXQtPath& file);

    KXPreviewSvcFSM* getStateMachine(const QString& extension, const QString& strategy) const;
    KXPreviewSvcFSM* getStateMachine(const QString& name) const;
    const QList<KXSharedPtrCpp<KXPreviewSvcFSM>>& machines() const { return mMachines; }
    void reloadLoggingConfig();

    /// The level and flags that every machine logs with.
    static KXQtLog::LogParams& fsmLogParams();

private:
    QMap<QString, QList<KXPreviewSvcFSM*>> mByExtension; ///< Borrowed from `mMachines`.
    QList<KXSharedPtrCpp<KXPreviewSvcFSM>> mMachines;
    KXPreviewSvcFSMEngine* mEngine = nullptr;
};
