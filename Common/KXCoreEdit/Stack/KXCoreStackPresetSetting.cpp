/*
 * Grows a tree of check-box items, finds items by key, and turns them into what the stack code
 * uses: field keys in an instruction, or a path to a group or bundle. Parents hold counted
 * references on their children while children point back without one, so a borrowed child is valid
 * only as long as its parent keeps it. Lookup, key collection and the checked test look one level
 * down; the comparison walks the whole tree.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackPresetSetting.h"

#include "Common/KXCoreEdit/Stack/KXCoreStackInstruction.h"
#include "Common/Utilities/KXQtStringUtils.h"

KXCoreStackPresetSetting* KXCoreStackPresetSetting::appendChild(const QString& key, const QString& text, bool enabled,
                                                                bool placeHolder)
{
    auto child = KXMakeShared<KXCoreStackPresetSetting>();
    child->mKey = key;
    child->mText = text;
    child->mEnabled = enabled;
    child->mPlaceHolder = placeHolder;
    child->mCheckState = enabled ? kChecked : kUnchecked;
    // A plain pointer: a counted one would make parent and child hold each other, and neither
    // would be freed.
    child->mParent = this;
    mChildren.push_back(child);
    return child;
}

KXCoreStackPresetSetting* KXCoreStackPresetSetting::appendChild(CFStringRef key, const QString& text, bool enabled,
                                                                bool placeHolder)
{
    return appendChild(KXQtStringUtils::createQStringFromCFStringRef(key), text, enabled, placeHolder);
}

KXCoreStackPresetSetting* KXCoreStackPresetSetting::childWithKey(const QString& key) const
{
    // Keys are not checked for duplicates when added; the child added first wins.
    for (const auto& child : mChildren)
        if (child->mKey == key)
            return child;
    return nullptr;
}

KXCoreStackPresetSetting* KXCoreStackPresetSetting::childWithKey(CFStringRef key) const
{
    return childWithKey(KXQtStringUtils::createQStringFromCFStringRef(key));
}

void KXCoreStackPresetSetting::setKey(CFStringRef key)
{
    mKey = key ? KXQtStringUtils::createQStringFromCFStringRef(key) : QString();
}

void KXCoreStackPresetSetting::setHidden(bool hidden)
{
    if (!hidden)
        return;
    mHidden = true;
    mCheckState = kUnchecked;
    mEnabled = false;
}

void KXCoreStackPresetSetting::addCheckedToInstruction(KXCoreStackInstruction* instruction) const
{
    if (!instruction)
        return;
    // Deeper levels need a call on their own parent item.
    for (const auto& child : mChildren)
        if (!child->mPlaceHolder && child->mCheckState == kChecked)
            instruction->addField(child->mKey);
}

KXCoreStackPath KXCoreStackPresetSetting::createPath() const
{
    KXCoreStackPath path;
    if (mKey.startsWith(QLatin1String("group"))) {
        path.setGroupID(mKey);
    } else if (mKey.startsWith(QLatin1String("bundle"))) {
        path.setBundleID(mKey);
        path.setBundleIndex(mIndex);
        // The transform bundle names its group itself and needs no parent; other bundles take the
        // parent's key, or an empty ID without one.
        path.setGroupID(mKey == QLatin1String("bundle_transform") ? QStringLiteral("group_transform")
                        : mParent                                 ? mParent->mKey
                                                                  : QString());
    }
    return path;
}

bool KXCoreStackPresetSetting::isEqual(const KXCoreStackPresetSetting* other) const
{
    if (!other || mText != other->mText || mKey != other->mKey || mValue != other->mValue
        || mCheckable != other->mCheckable || mEnabled != other->mEnabled || mCheckState != other->mCheckState
        || mPlaceHolder != other->mPlaceHolder || mHidden != other->mHidden || mTriState != other->mTriState
        || mIndex != other->mIndex || mChildren.size() != other->mChildren.size())
        return false;
    // Equal sizes were checked above, so the index fits both lists. The same children in another
    // order count as different.
    for (size_t i = 0; i < mChildren.size(); ++i)
        if (!mChildren[i]->isEqual(other->mChildren[i]))
            return false;
    return true;
}

bool KXCoreStackPresetSettingModel::atLeastOneChecked() const
{
    for (const auto& child : children())
        if (child->checked())
            return true;
    return false;
}
