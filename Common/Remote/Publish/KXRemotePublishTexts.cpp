/*
 * Copies a photo's title, description and keywords from its metadata into Qt strings for the
 * publishers, and marks each one found, so that an empty text can be told from an absent one.
 */
#include "Common/Remote/Publish/KXRemotePublishTexts.h"

#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFString.h"

KXRemotePublishTexts KXRemotePublishTexts::read(const __KXMetaData* metadata)
{
    KXRemotePublishTexts texts;
    // Without metadata nothing is marked.
    if (!metadata)
        return texts;
    if (const CFStringPtr title = KXMetaDataGetTitleCopy(metadata)) {
        texts.hasTitle = true;
        texts.title = KXQtStringUtils::createQStringFromCFStringRef(title);
    }
    if (const CFStringPtr description = KXMetaDataGetDescriptionCopy(metadata)) {
        texts.hasDescription = true;
        texts.description = KXQtStringUtils::createQStringFromCFStringRef(description);
    }
    if (const CFArrayPtr keywords = KXMetaDataGetKeywordsCopy(metadata)) {
        texts.hasKeywords = true;
        for (CFIndex i = 0; i < keywords->count(); ++i) {
            // Entries that aren't strings are skipped, so the list can be shorter than the array,
            // or empty though marked as present.
            if (const CFStringRef keyword = CFCast<CFString>(keywords->at(i)))
                texts.keywords.append(CFStringToQString(keyword));
        }
    }
    return texts;
}
