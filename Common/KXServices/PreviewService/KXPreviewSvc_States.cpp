// The states of preview entries and the names of job flags.

#include "Common/KXServices/PreviewService/KXPreviewSvc.h"

#include "Platform/Document/KXImageFormatTypes.h"

#include <map>

// A state without a row in the table, such as kPreviewEntryCancelled, gives a null string.
QString KXPreviewSvc::getNameForPreviewState(KXPreviewSvcState state)
{
    static const std::map<int, QString> kNames = {
        {kPreviewEntryEmpty, "kPreviewEntryEmpty"},
        {kPreviewEntryError, "kPreviewEntryError"},
        {kPreviewEntryGood, "kPreviewEntryGood"},
        {kPreviewEntryLoading, "kPreviewEntryLoading"},
        {kPreviewEntryNoMoreProcessing, "kPreviewEntryNoMoreProcessing"},
        {kPreviewEntryFileNotValid, "kPreviewEntryFileNotValid"},
        {kPreviewEntryOneShot, "kPreviewEntryOneShot"},
        {kPreviewEntryCompositeTooSmall, "kPreviewEntryCompositeTooSmall"},
    };
    const auto found = kNames.find(state);
    return found == kNames.end() ? QString() : found->second;
}

QString KXPreviewSvc::getNameFromPreviewFlags(int flags)
{
    // An array and not a map, so that names come out in this order whatever the values of the
    // flags. Bits without a row are left out, and 0 gives an empty string.
    static const std::pair<int, const char*> kOrder[] = {
        {kKXImageFormatGetMetaData, "kKXImageFormatGetMetaData"},
        {kKXImageFormatExtractThumbnail, "kKXImageFormatExtractThumbnail"},
        {kKXImageFormatBySize, "kKXImageFormatBySize"},
        {kKXImageFormatExtractFullSizePreview, "kKXImageFormatExtractFullSizePreview"},
        {kKXImageFormatCompositePreview, "kKXImageFormatCompositePreview"},
        {kKXImageFormatGetComposite, "kKXImageFormatGetComposite"},
    };
    QString names;
    for (const auto& [bit, name] : kOrder) {
        if (flags & bit) {
            if (!names.isEmpty())
                names += ", ";
            names += name;
        }
    }
    return names;
}

bool KXPreviewSvc::isFinalState(KXPreviewSvcState state) const
{
    return state == kPreviewEntryError || state == kPreviewEntryFileNotValid || state == kPreviewEntryCompositeTooSmall;
}

// Besides the final states, this leaves out kPreviewEntryLoading and
// kPreviewEntryNoMoreProcessing.
bool KXPreviewSvc::isValidStateToQueueJob(KXPreviewSvcState state) const
{
    return state == kPreviewEntryEmpty || state == kPreviewEntryGood || state == kPreviewEntryOneShot;
}

// Takes an entry out of processing once its job is gone. Null is allowed.
void KXPreviewSvc::setEntryStateToNotProcessing(KXPreviewSvcEntry* entry)
{
    if (!entry)
        return;
    const KXPreviewSvcState state = entry->getState();
    // Only these three states are replaced. An entry that already ended in an error, was cancelled
    // or is good keeps its state, so forgetting a job late can't hide how it ended.
    if (state != kPreviewEntryEmpty && state != kPreviewEntryLoading && state != kPreviewEntryOneShot)
        return;
    // A one-shot entry goes to kPreviewEntryNoMoreProcessing, which `isValidStateToQueueJob`
    // rejects; the others become good and can be queued again.
    if (entry->getOneShot()) {
        entry->setState(kPreviewEntryNoMoreProcessing);
        return;
    }
    if (entry->getState() != kPreviewEntryFileNotValid)
        entry->setState(kPreviewEntryGood);
}
