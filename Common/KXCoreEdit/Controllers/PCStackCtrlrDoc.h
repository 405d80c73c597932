#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/PCStackPart.h"

class KXCoreStackChangeMsg;
class PCStackSettings;
class PCStackSnapShot;

/// The document-level stack of an application document: the one stack that is no layer, with the document crop and
/// the older document text. Adds to the base the settings parts of a document, resets, what a document's settings
/// hold and the preset info of that stack. Used on the document's thread.
class PCStackCtrlrDoc : public KXCoreStackCtrlrDoc {
public:
    static constexpr char kStackCtrlrClassID[] = "pc_stack_ctrlr_doc_id";

    PCStackCtrlrDoc();
    ~PCStackCtrlrDoc() override;

    /// The crop group and its bundle.
    int makeGroups();
    /// Sets the crop, automatic crop and text flags that this stack's settings turn on, and the filtered rectangle;
    /// clears no flag.
    int availableSettings(PCStackSettings& settings);
    /// The stack's info, written with the settings as the create delegate.
    int createPresetInfo(PCStackSettings& settings, CFMutableDictionaryRef& info);
    /// Takes the groups of another document stack's info in place of this one's.
    int applyInfo(CFDictionaryRef info, int usage);
    /// Empties each group of the part (or removes it, with `remove`); the removals go into the message.
    int reset(PCStackPart part, bool remove, KXCoreStackChangeMsg* message);
    int createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams& params) override;

    /// A new snapshot, owned by the caller even after a failure, of the groups; missing ones are made first.
    int createSnapShot(const QList<QString>& groupIDs, PCStackSnapShot*& snapshot);
    int createSnapShotForPart(PCStackPart part, PCStackSnapShot*& snapshot);
    /// Puts the saved document groups back, the older document text excepted; the caller sends the message.
    int applySnapShot(PCStackSnapShot* snapshot, KXCoreStackChangeMsg* message);
    /// The document group of the class, made when it is missing; borrowed.
    int makeGroup(const QString& classID, KXCoreStackGroup*& group);

    static QList<QString> groupIDsForStackPart(PCStackPart part);
    /// Every group but the older document text.
    static bool groupSupported(const QString& classID);

protected:
    int revertGroup(KXCoreStackGroup* group, bool all, KXCoreStackChangeMsg* message);
};
