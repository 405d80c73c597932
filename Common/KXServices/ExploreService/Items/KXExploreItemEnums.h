#pragma once

// Values that catalog items store on behalf of other services. Any number survives a record, named here or not.

/// Which kinds of edit settings a photo carries. The first three are whole values, the others are bits.
enum KXExploreSettingsFlags : int {
    kKXExploreSettingsUnknown = 0,
    kKXExploreSettingsNone = 2,
    kKXExploreSettingsAny = 4,
    kKXExploreSettingsDevelop = 0x8,
    kKXExploreSettingsEffects = 0x10,
    kKXExploreSettingsPortrait = 0x20,
    kKXExploreSettingsCrop = 0x40,
    kKXExploreSettingsRetouching = 0x80,
    kKXExploreSettingsLocalAdjustments = 0x100,
    kKXExploreSettingsText = 0x200,
    kKXExploreSettingsSkyvane = 0x400,
    kKXExploreSettingsLiquify = 0x800,
    kKXExploreSettingsResize = 0x1000,
    kKXExploreSettingsHushlet = 0x2000,
};

enum KXCloudConnectState : int {
    kKXCloudConnectStateNone = 0,
    kKXCloudConnectStateSynced = 4,
};

/// What cloud sync keeps of a photo besides its previews.
enum KXCloudConnectPolicy : int {
    kKXCloudConnectPolicyNone = 0,
    kKXCloudConnectPolicyProxy = 1,
    kKXCloudConnectPolicyProxyAndOriginal = 2,
    kKXCloudConnectPolicyOriginal = 3,
};

enum KXExplorePreviewType : int {
    kKXExplorePreviewTypeDefault = 1,
};

/// How many preview sizes the catalog makes for the photos of a folder.
enum EKXExploreCatalogPreviewPolicy : int {
    kKXExploreCatalogPreviewPolicyDefault = 0,
    kKXExploreCatalogPreviewPolicyMinimal = 1,
    kKXExploreCatalogPreviewPolicyMedium = 2,
};

/// The columns of `KXExploreBaseItem::data`, by which views sort.
enum KXExploreDataColumn : int {
    kExploreColumnIndex = 1,
    kExploreColumnParent = 2,
    kExploreColumnName = 3,
    kExploreColumnPath = 4,
    kExploreColumnCreationDate = 5,
    kExploreColumnModificationDate = 6,
    kExploreColumnFileModificationDate = 7,
    kExploreColumnCatalogDate = 8,
    kExploreColumnSize = 9,
    kExploreColumnSuffix = 10,
    kExploreColumnLastEditDate = 12,
    kExploreColumnSettingsState = 13,
    kExploreColumnCaptureDate = 1000,
    kExploreColumnRating = 1001,
    kExploreColumnLabel = 1002,
    kExploreColumnUserFlag = 1003,
};

/// A flag of `KXExploreBaseItem::data`: a photo without metadata answers with a default, not with an empty value.
inline constexpr int kExploreDataUseDefault = 1;
