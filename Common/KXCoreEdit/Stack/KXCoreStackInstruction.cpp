/*
 * Keeps an instruction's fields as a sorted set without duplicates and moves it to and from a
 * dictionary. createInfo writes the command and the fields; loadInfo reads them back through
 * addField, so the same null and duplicate rules apply.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackInstruction.h"

#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Foundation/CFDictionary.h"

bool KXCoreStackInstruction::_FieldListCompare::operator()(const CFStringPtr& a, const CFStringPtr& b) const
{
    // Both strings must be non-null, which is why addField drops null before it reaches the set.
    return CFStringCompare(a.get(), b.get()) == kCFCompareLessThan;
}

void KXCoreStackInstruction::addField(CFStringRef field)
{
    if (field)
        mFields.insert(CFStringPtr::retain(field));
}

void KXCoreStackInstruction::addField(const QString& field)
{
    mFields.insert(KXQtStringUtils::createCFStringSharedFromQString(field));
}

bool KXCoreStackInstruction::hasField(CFStringRef field) const
{
    return field && mFields.contains(CFStringPtr::retain(field));
}

int KXCoreStackInstruction::createInfo(CFMutableDictionaryPtr& info) const
{
    info = CFDictionary::make();
    KXUtilsCFDictionarySetValueInt(info, kKXCoreStackInstructionKeyCmd, int(mCmd));
    // Without fields the key is left out, and loadInfo takes a missing array as nothing to add.
    if (!mFields.empty()) {
        CFMutableArrayPtr fields = CFArray::make();
        for (const CFStringPtr& field : mFields)
            fields->append(field.get());
        info->set(kKXCoreStackInstructionKeyFields, fields.get());
    }
    return 0;
}

int KXCoreStackInstruction::loadInfo(CFDictionaryRef info)
{
    // The command is replaced while fields merge: loading {b} into {a} gives {a, b}. Entries that
    // are not strings are cast to null and dropped.
    mCmd = Cmd(KXUtilsCFDictionaryGetValueInt(info, kKXCoreStackInstructionKeyCmd));
    if (const CFArrayRef fields = CFCast<CFArray>(CFDictionaryGetValue(info, kKXCoreStackInstructionKeyFields)))
        for (CFIndex i = 0; i < fields->count(); ++i)
            addField(CFCast<CFString>(fields->at(i)));
    return 0;
}

KXCoreStackInstruction* KXCoreStackInstructions::instructionWithID(const QString& id) const
{
    const auto found = mInstructions.find(id);
    return found == mInstructions.end() ? nullptr : found->second.get();
}

KXCoreStackInstruction* KXCoreStackInstructions::instructionWithID(CFStringRef id) const
{
    return instructionWithID(KXQtStringUtils::createQStringFromCFStringRef(id));
}
