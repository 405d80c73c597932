#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackPath.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFBase.h"

#include <QString>

#include <vector>

class KXCoreStackInstruction;

/// One check-box item of the tree that says which groups, bundles and parameters of a stack a preset or a copy of
/// settings carries. Its key is a group class ID, a bundle class ID or a parameter key. An item holds a reference on
/// each child and none on its parent. No lock: the document controller builds and reads a tree on one thread.
class KXCoreStackPresetSetting : public CBaseCore {
public:
    enum CheckState : int32_t { kUnchecked = 0, kPartiallyChecked = 1, kChecked = 2 };

    KXCoreStackPresetSetting() = default;
    KXCoreStackPresetSetting(const KXCoreStackPresetSetting&) = delete;
    KXCoreStackPresetSetting& operator=(const KXCoreStackPresetSetting&) = delete;

    /// A new child, checked when enabled; borrowed, the parent keeps the only reference.
    KXCoreStackPresetSetting* appendChild(const QString& key, const QString& text, bool enabled, bool placeHolder);
    KXCoreStackPresetSetting* appendChild(CFStringRef key, const QString& text, bool enabled, bool placeHolder);
    KXCoreStackPresetSetting* childWithKey(const QString& key) const;
    KXCoreStackPresetSetting* childWithKey(CFStringRef key) const;

    const std::vector<KXSharedPtrCpp<KXCoreStackPresetSetting>>& children() const { return mChildren; }
    bool hasChildren() const { return !mChildren.empty(); }
    KXCoreStackPresetSetting* parent() const { return mParent; }
    void setParent(KXCoreStackPresetSetting* parent) { mParent = parent; }
    bool isRoot() const { return mIsRoot; }
    int index() const { return mIndex; }
    void setIndex(int index) { mIndex = index; }
    const QString& text() const { return mText; }
    void setText(const QString& text) { mText = text; }
    const QString& key() const { return mKey; }
    void setKey(const QString& key) { mKey = key; }
    /// Null clears the key.
    void setKey(CFStringRef key);
    const QString& value() const { return mValue; }
    void setValue(const QString& value) { mValue = value; }
    bool checkable() const { return mCheckable; }
    void setCheckable(bool checkable) { mCheckable = checkable; }
    bool enabled() const { return mEnabled; }
    void setEnabled(bool enabled) { mEnabled = enabled; }
    bool placeHolder() const { return mPlaceHolder; }
    void setPlaceHolder(bool placeHolder) { mPlaceHolder = placeHolder; }
    bool triState() const { return mTriState; }
    void setTriState(bool triState) { mTriState = triState; }
    bool hidden() const { return mHidden; }
    /// Hiding also unchecks and disables; unhiding changes nothing.
    void setHidden(bool hidden);

    CheckState checkState() const { return mCheckState; }
    void setCheckState(CheckState state) { mCheckState = state; }
    /// Checked or partially checked.
    bool checked() const { return mCheckState != kUnchecked; }
    bool partiallyChecked() const { return mCheckState == kPartiallyChecked; }
    void setChecked(bool checked) { mCheckState = checked ? kChecked : kUnchecked; }

    /// Adds the key of each fully checked child that is no place holder.
    void addCheckedToInstruction(KXCoreStackInstruction* instruction) const;
    /// The place in a stack that the item names: a group, or a bundle at its index; invalid for a parameter.
    KXCoreStackPath createPath() const;
    /// Whether the two trees are alike, item by item.
    bool isEqual(const KXCoreStackPresetSetting* other) const;

protected:
    void setIsRoot(bool root) { mIsRoot = root; }

private:
    QString mText;
    QString mKey;
    QString mValue;
    bool mCheckable = true;
    bool mEnabled = false;
    CheckState mCheckState = kUnchecked;
    bool mPlaceHolder = false;
    bool mHidden = false;
    bool mTriState = false;
    bool mIsRoot = false;
    std::vector<KXSharedPtrCpp<KXCoreStackPresetSetting>> mChildren;
    int mIndex = -1;
    KXCoreStackPresetSetting* mParent = nullptr;
};

/// The root of a preset-setting tree.
class KXCoreStackPresetSettingModel : public KXCoreStackPresetSetting {
public:
    KXCoreStackPresetSettingModel() { setIsRoot(true); }
    /// Whether some direct child is checked, fully or partially.
    bool atLeastOneChecked() const;
};
