/*
 * Records what an edit touched and renders that record as log text. The addChange overloads that
 * take a type build a record and hand it to the overload that takes a finished one, so appending
 * happens in one place and list order is call order. Records take their own references on the
 * bundle, layer, controller and old archive, and searches walk them from the front. The log text
 * goes through one stream: the message's own flags first, then the records in list order.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/IKXCoreStackLayer.h"
#include "Platform/Core/KXErrors.h"

#include <QTextStream>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Pads the address to 16 hexadecimal digits so that log columns line up: 0x7f10 prints as
// 0x0000000000007f10, and null prints as sixteen zeros rather than as a word.
QString addressText(const void* pointer)
{
    return QString("0x%1").arg(quintptr(pointer), 16, 16, QChar('0'));
}

} // namespace

KXCoreStackChange::KXCoreStackChange() = default;
KXCoreStackChange::~KXCoreStackChange() = default;

void KXCoreStackChange::setBundle(KXCoreStackBundle* bundle)
{
    mBundle = KXSharedPtrC<KXCoreStackBundle>::retain(bundle);
}

void KXCoreStackChange::setLayer(KXCoreStackLayer* layer)
{
    mLayer = KXSharedPtrC<KXCoreStackLayer>::retain(layer);
}

void KXCoreStackChange::setStackCtrlr(KXCoreStackCtrlr* stackCtrlr)
{
    mStackCtrlr = KXSharedPtrC<KXCoreStackCtrlr>::retain(stackCtrlr);
}

void KXCoreStackChange::setOldInfo(CFDictionaryRef info)
{
    mOldInfo = KXSharedPtrC<CFDictionaryRef>::retain(info);
}

QString KXCoreStackChange::typeDescription(KXCoreStackChangeType type)
{
    // The log names of the change types; modify and target are both a "Change" to whoever reads the log.
    static const std::array<std::pair<KXCoreStackChangeType, const char*>, 8> kNames {{
        {kKXCoreStackChangeUnknown, "Uknown"},
        {kKXCoreStackChangeDelete, "Delete"},
        {kKXCoreStackChangeInsert, "Insert"},
        {kKXCoreStackChangeModify, "Change"},
        {kKXCoreStackChangeMove, "Move"},
        {kKXCoreStackChangeTarget, "Change"},
        {kKXCoreStackChangeOrientation, "Orientation"},
        {kKXCoreStackChangeFillColor, "FillColor"},
    }};
    for (const auto& [value, name] : kNames) {
        if (value == type)
            return QString(name);
    }
    // Reached only for a value outside the table, such as 8; kKXCoreStackChangeUnknown has an
    // entry of its own and is answered by the loop.
    return {};
}

QString KXCoreStackChange::createTypeDescription() const
{
    return typeDescription(mType);
}

void KXCoreStackChange::createDescription(QTextStream& stream) const
{
    // The two-space indent sets a record's lines apart from the message's own lines, which start
    // at the margin.
    stream << "  " << QString("mType %1\n").arg(createTypeDescription());
    stream << "  " << QString("mGroupID %1\n").arg(mGroupID);
    stream << "  " << QString("mBundle %1\n").arg(mBundle ? mBundle->classID() : QString("None"));
    stream << "  " << QString("mLayer %1\n").arg(KXCoreStackLayerName(mLayer.get()));
    // The controller and the old archive are logged as addresses, which is enough to see whether
    // two records share one.
    stream << "  " << QString("mStackCtrlr %1\n").arg(addressText(mStackCtrlr.get()));
    stream << "  " << QString("mSrcIndex %1\n").arg(mSrcIndex);
    stream << "  " << QString("mDstIndex %1\n").arg(mDstIndex);
    stream << "  " << QString("mOldInfo %1\n").arg(addressText(mOldInfo.get()));
}

KXCoreStackChangeMsg::KXCoreStackChangeMsg() = default;
KXCoreStackChangeMsg::~KXCoreStackChangeMsg() = default;

// The record must not be null: the searches and the log text dereference the stored records
// without a test.
int KXCoreStackChangeMsg::addChange(KXCoreStackChange* change)
{
    mChanges.push_back(KXSharedPtrCpp<KXCoreStackChange>::retain(change));
    return kKXNoError;
}

int KXCoreStackChangeMsg::addChange(KXCoreStackChangeType type, const QString& groupID, KXCoreStackBundle* bundle)
{
    // The cast runs before a record is made, so a bundle with another kind of controller leaves
    // the list untouched. The bundle itself must not be null, as it is dereferenced here.
    auto* stackCtrlr = dynamic_cast<KXCoreStackCtrlr*>(bundle->stackCtrlr());
    KX_REQUIRE(stackCtrlr, kKXErrBadData);
    auto change = KXMakeShared<KXCoreStackChange>();
    change->setType(type);
    change->setGroupID(groupID);
    change->setBundle(bundle);
    change->setStackCtrlr(stackCtrlr);
    // The layer may come out null when the document layer is of another class; the record is added
    // all the same and logs its layer as "None".
    change->setLayer(KXCoreStackLayerOfFace(stackCtrlr->docLayer()));
    return addChange(change);
}

int KXCoreStackChangeMsg::addChange(KXCoreStackChangeType type, const QString& groupID, KXCoreStackBundle* bundle,
                                    const KXCoreStackChangeMask& mask)
{
    // A failure has to leave here, because lastChange() would then be an older record, or null,
    // and the mask would land on the wrong one.
    KX_TRY(addChange(type, groupID, bundle));
    lastChange()->setMaskChange(mask);
    return kKXNoError;
}

int KXCoreStackChangeMsg::addLayerChange(KXCoreStackChangeType type, KXCoreStackLayer* layer)
{
    auto change = KXMakeShared<KXCoreStackChange>();
    change->setType(type);
    change->setLayer(layer);
    return addChange(change);
}

KXCoreStackChange* KXCoreStackChangeMsg::changeWithBundleClassID(const QString& classID) const
{
    for (const auto& change : mChanges) {
        // Records made by addLayerChange carry no bundle, hence the null test before the class
        // identifier is read.
        if (change->bundle() && change->bundle()->classID() == classID)
            return change.get();
    }
    return nullptr;
}

bool KXCoreStackChangeMsg::hasGroup(const QString& groupID) const
{
    // A layer record keeps an empty group ID, so a message that holds one answers true when asked
    // for an empty groupID.
    return std::any_of(mChanges.begin(), mChanges.end(),
                       [&](const auto& change) { return change->groupID() == groupID; });
}

// Matches by object and not by class identifier, so another bundle of the same class keeps its
// records. Passing null removes the records that have no bundle, such as layer records.
void KXCoreStackChangeMsg::removeChangesForBundle(KXCoreStackBundle* bundle)
{
    if (mChanges.empty())
        return;
    // For records of bundles A, B, A, C and a call for A, the partition gives B, C, A, A with
    // others at place 2, and the erase cuts from there. The stable form is what keeps B ahead of
    // C.
    const auto others = std::stable_partition(mChanges.begin(), mChanges.end(),
                                              [&](const auto& change) { return change->bundle() != bundle; });
    mChanges.erase(others, mChanges.end());
}

QString KXCoreStackChangeMsg::createDescription() const
{
    QString text;
    QTextStream stream(&text);
    createDescription(stream);
    // Pushes out whatever the stream still buffers before the string beneath it is returned.
    stream.flush();
    return text;
}

void KXCoreStackChangeMsg::createDescription(QTextStream& stream) const
{
    stream << "KXCoreStackChangeMsg\n";
    stream << QString("mAllowTargetChange %1\n").arg(int(mAllowTargetChange));
    stream << QString("mOrientationChanged %1\n").arg(int(mOrientationChanged));
    stream << QString("mOrientation %1\n").arg(mOrientation);
    stream << QString("mNewOrientation %1\n").arg(mNewOrientation);
    stream << QString("mNewDimensions (w: %1 h: %2)\n").arg(mNewDimensions.width).arg(mNewDimensions.height);
    stream << QString("mNeedsToBuildBasePixels %1\n").arg(int(mNeedsToBuildBasePixels));
    stream << QString("mNeedsToBuildPixels %1\n").arg(int(mNeedsToBuildPixels));
    stream << QString("mRebuildMaps %1\n").arg(int(mRebuildMaps));
    stream << QString("mInsertFacetta %1\n").arg(int(mInsertFacetta));
    stream << QString("mContextMsg %1\n").arg(mContextMsg);
    stream << QString("mTargetReconciliationReason %1\n").arg(int(mTargetReconciliationReason));
    stream << QString("Changes %1\n").arg(mChanges.size());
    // A line of two spaces closes each record's block, and the count written just above says how
    // many blocks follow.
    for (const auto& change : mChanges) {
        change->createDescription(stream);
        stream << "  \n";
    }
}

KXCoreStackChangeLayerTextMsg::KXCoreStackChangeLayerTextMsg() = default;
KXCoreStackChangeLayerTextMsg::~KXCoreStackChangeLayerTextMsg() = default;

void KXCoreStackChangeLayerTextMsg::setLayer(KXCoreStackLayer* layer)
{
    mLayer = KXSharedPtrC<KXCoreStackLayer>::retain(layer);
}

QString KXCoreStackChangeLayerTextMsg::createDescription() const
{
    return QString("KXCoreStackChangeLayerTextMsg %1\n").arg(KXCoreStackLayerName(mLayer.get()))
         + QString("  mImageChange %1\n").arg(int(mImageChange))
         + QString("  mOriginChange %1\n").arg(int(mOriginChange))
         + QString("  mProcessAsync %1\n").arg(int(mProcessAsync));
}
