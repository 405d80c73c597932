#include "Common/Shortcuts/KXShortcutManager.h"

#include "Common/Shortcuts/KXMenuText.h"

#include <QCoreApplication>

QMap<Vyn::ShortcutKey, QString> KXShortcutManager::sCommandTextMap;
QList<QString> KXShortcutManager::sCommandTextList;

namespace {

struct OwnText {
    Vyn::ShortcutKey key;
    const char* source;
};

struct MenuCopy {
    Vyn::ShortcutKey key;
    const QString* text;
};

// Keys with a text of their own, translated in the manager's context.
const OwnText kOwnTexts[] = {
    {Vyn::ModuleBrowse, QT_TRANSLATE_NOOP("KXShortcutManager", "Browse")},
    {Vyn::ModuleDevelop, QT_TRANSLATE_NOOP("KXShortcutManager", "Develop")},
    {Vyn::ModuleEffects, QT_TRANSLATE_NOOP("KXShortcutManager", "Effects")},
    {Vyn::ModuleLocalAdjustment, QT_TRANSLATE_NOOP("KXShortcutManager", "Local Adjustment")},
    {Vyn::ModulePortrait, QT_TRANSLATE_NOOP("KXShortcutManager", "Facetta")},
    {Vyn::ModuleResize, QT_TRANSLATE_NOOP("KXShortcutManager", "Resize")},
    {Vyn::ModuleRestore, QT_TRANSLATE_NOOP("KXShortcutManager", "Restore")},
    {Vyn::ModuleReplaceSky, QT_TRANSLATE_NOOP("KXShortcutManager", "Sky")},
    {Vyn::ModuleLayers, QT_TRANSLATE_NOOP("KXShortcutManager", "Layers")},
    {Vyn::ModuleHome, QT_TRANSLATE_NOOP("KXShortcutManager", "Home")},
    {Vyn::DevelopSliderExposure, QT_TRANSLATE_NOOP("KXShortcutManager", "Exposure")},
    {Vyn::DevelopSliderContrast, QT_TRANSLATE_NOOP("KXShortcutManager", "Contrast")},
    {Vyn::DevelopSliderHighlights, QT_TRANSLATE_NOOP("KXShortcutManager", "Highlights")},
    {Vyn::DevelopSliderMidtones, QT_TRANSLATE_NOOP("KXShortcutManager", "Midtones")},
    {Vyn::DevelopSliderShadows, QT_TRANSLATE_NOOP("KXShortcutManager", "Shadows")},
    {Vyn::DevelopSliderWhites, QT_TRANSLATE_NOOP("KXShortcutManager", "Whites")},
    {Vyn::DevelopSliderBlacks, QT_TRANSLATE_NOOP("KXShortcutManager", "Blacks")},
    {Vyn::DevelopSliderTemperature, QT_TRANSLATE_NOOP("KXShortcutManager", "Temperature")},
    {Vyn::DevelopSliderTint, QT_TRANSLATE_NOOP("KXShortcutManager", "Tint")},
    {Vyn::DevelopSliderSaturation, QT_TRANSLATE_NOOP("KXShortcutManager", "Saturation")},
    {Vyn::DevelopSliderVibrance, QT_TRANSLATE_NOOP("KXShortcutManager", "Vibrance")},
    {Vyn::ToolQuickMask, QT_TRANSLATE_NOOP("KXShortcutManager", "Original Quick Mask")},
    {Vyn::ToolAIQuickMask, QT_TRANSLATE_NOOP("KXShortcutManager", "Quick Mask AI")},
    {Vyn::ToolSegmentAnythingMask, QT_TRANSLATE_NOOP("KXShortcutManager", "Quick Mask AI")},
    {Vyn::ToolBlurMask, QT_TRANSLATE_NOOP("KXShortcutManager", "Blur Mask")},
    {Vyn::ToolChiselMask, QT_TRANSLATE_NOOP("KXShortcutManager", "Chisel Mask")},
    {Vyn::ToolLineMask, QT_TRANSLATE_NOOP("KXShortcutManager", "Line Mask")},
    {Vyn::ToolCloneStamp, QT_TRANSLATE_NOOP("KXShortcutManager", "Clone Stamp")},
    {Vyn::ToolCrop, QT_TRANSLATE_NOOP("KXShortcutManager", "Crop")},
    {Vyn::ToolHealingBrush, QT_TRANSLATE_NOOP("KXShortcutManager", "Healing Brush")},
    {Vyn::ToolLiquifyPush, QT_TRANSLATE_NOOP("KXShortcutManager", "Liquify Push")},
    {Vyn::ToolLiquifyBloat, QT_TRANSLATE_NOOP("KXShortcutManager", "Liquify Bloat")},
    {Vyn::ToolLiquifyPinch, QT_TRANSLATE_NOOP("KXShortcutManager", "Liquify Pinch")},
    {Vyn::ToolMaskingBrush, QT_TRANSLATE_NOOP("KXShortcutManager", "Masking Brush")},
    {Vyn::ToolMaskBugLinear, QT_TRANSLATE_NOOP("KXShortcutManager", "Linear Gradient")},
    {Vyn::ToolMaskBugRadial, QT_TRANSLATE_NOOP("KXShortcutManager", "Radial Gradient")},
    {Vyn::ToolPriskBrush, QT_TRANSLATE_NOOP("KXShortcutManager", "Prisk Brush")},
    {Vyn::ToolPriskEraser, QT_TRANSLATE_NOOP("KXShortcutManager", "Prisk Eraser")},
    {Vyn::ToolGenerativeEraser, QT_TRANSLATE_NOOP("KXShortcutManager", "Generative Eraser")},
    {Vyn::ToolRefineBrush, QT_TRANSLATE_NOOP("KXShortcutManager", "Refine Brush")},
    {Vyn::ToolRetouchBrush, QT_TRANSLATE_NOOP("KXShortcutManager", "Retouch Brush")},
    {Vyn::ToolSelectra, QT_TRANSLATE_NOOP("KXShortcutManager", "Selectra")},
    {Vyn::ToolSegmentAnything, QT_TRANSLATE_NOOP("KXShortcutManager", "Selectra")},
    {Vyn::ToolTransform, QT_TRANSLATE_NOOP("KXShortcutManager", "Transform")},
    {Vyn::ToolZoomPan, QT_TRANSLATE_NOOP("KXShortcutManager", "Zoom")},
    {Vyn::MaskShowToggle, QT_TRANSLATE_NOOP("KXShortcutManager", "Show Mask")},
    {Vyn::BrushSizeIncrement, QT_TRANSLATE_NOOP("KXShortcutManager", "Increment Brush Size")},
    {Vyn::BrushSizeDecrement, QT_TRANSLATE_NOOP("KXShortcutManager", "Decrement Brush Size")},
    {Vyn::BrushFeatherIncrement, QT_TRANSLATE_NOOP("KXShortcutManager", "Increment Brush Feather")},
    {Vyn::BrushFeatherDecrement, QT_TRANSLATE_NOOP("KXShortcutManager", "Decrement Brush Feather")},
    {Vyn::BrushOpacity10Percent, QT_TRANSLATE_NOOP("KXShortcutManager", "Brush Opacity 10%")},
    {Vyn::BrushOpacity20Percent, QT_TRANSLATE_NOOP("KXShortcutManager", "Brush Opacity 20%")},
    {Vyn::BrushOpacity30Percent, QT_TRANSLATE_NOOP("KXShortcutManager", "Brush Opacity 30%")},
    {Vyn::BrushOpacity40Percent, QT_TRANSLATE_NOOP("KXShortcutManager", "Brush Opacity 40%")},
    {Vyn::BrushOpacity50Percent, QT_TRANSLATE_NOOP("KXShortcutManager", "Brush Opacity 50%")},
    {Vyn::BrushOpacity60Percent, QT_TRANSLATE_NOOP("KXShortcutManager", "Brush Opacity 60%")},
    {Vyn::BrushOpacity70Percent, QT_TRANSLATE_NOOP("KXShortcutManager", "Brush Opacity 70%")},
    {Vyn::BrushOpacity80Percent, QT_TRANSLATE_NOOP("KXShortcutManager", "Brush Opacity 80%")},
    {Vyn::BrushOpacity90Percent, QT_TRANSLATE_NOOP("KXShortcutManager", "Brush Opacity 90%")},
    {Vyn::BrushOpacity100Percent, QT_TRANSLATE_NOOP("KXShortcutManager", "Brush Opacity 100%")},
    {Vyn::BrushOpacityIncrement, QT_TRANSLATE_NOOP("KXShortcutManager", "Increment Brush Opacity")},
    {Vyn::BrushOpacityDecrement, QT_TRANSLATE_NOOP("KXShortcutManager", "Decrement Brush Opacity")},
    {Vyn::BrushAngleIncrement, QT_TRANSLATE_NOOP("KXShortcutManager", "Increment Brush Angle")},
    {Vyn::BrushAngleDecrement, QT_TRANSLATE_NOOP("KXShortcutManager", "Decrement Brush Angle")},
    {Vyn::BrushFlowIncrement, QT_TRANSLATE_NOOP("KXShortcutManager", "Increment Brush Flow")},
    {Vyn::BrushFlowDecrement, QT_TRANSLATE_NOOP("KXShortcutManager", "Decrement Brush Flow")},
    {Vyn::BrushModeToggle, QT_TRANSLATE_NOOP("KXShortcutManager", "Toggle Brush Mode")},
    {Vyn::HealOverlayToggle, QT_TRANSLATE_NOOP("KXShortcutManager", "Brush Overlay Mode")},
};

// Keys that take the current text of a menu item, copied when the table is loaded.
const MenuCopy kMenuCopies[] = {
    {Vyn::FileMenuOpen, &KXMenuText::kFileMenuOpen},
    {Vyn::FileMenuDone, &KXMenuText::kFileMenuDone},
    {Vyn::FileMenuCancel, &KXMenuText::kFileMenuCancel},
    {Vyn::FileMenuNewCanvas, &KXMenuText::kFileMenuNewCanvas},
    {Vyn::FileMenuCanvasSize, &KXMenuText::kFileMenuCanvasSize},
    {Vyn::FileMenuBrowseFolder, &KXMenuText::kFileMenuBrowseFolder},
    {Vyn::FileMenuBrowseHome, &KXMenuText::kFileMenuBrowseHome},
    {Vyn::FileMenuBrowseDesktop, &KXMenuText::kFileMenuBrowseDesktop},
    {Vyn::FileMenuSearchByText, &KXMenuText::kFileMenuSearchByText},
    {Vyn::FileMenuAutoImport, &KXMenuText::kFileMenuAutoImport},
    {Vyn::FileMenuImportFromDevice, &KXMenuText::kFileMenuImportFromDevice},
    {Vyn::FileMenuAddCatalogedFolder, &KXMenuText::kFileMenuAddCatalogedFolder},
    {Vyn::FileMenuCopyToMyCatalogs, &KXMenuText::kFileMenuCopyToMyCatalogs},
    {Vyn::FileMenuRemoveCatalogedFolder, &KXMenuText::kFileMenuRemoveCatalogedFolder},
    {Vyn::FileMenuManageExtras, &KXMenuText::kFileMenuManageExtras},
    {Vyn::FileMenuQuickExport, &KXMenuText::kFileMenuQuickExport},
    {Vyn::FileMenuSaveAs, &KXMenuText::kFileMenuSaveAs},
    {Vyn::FileMenuSmartOrganize, &KXMenuText::kFileMenuSmartOrganize},
    {Vyn::FileMenuOpenAsLayers, &KXMenuText::kFileMenuOpenAsLayers},
    {Vyn::FileMenuEditSinglePhoto, &KXMenuText::kFileMenuEditSinglePhoto},
    {Vyn::FileMenuFireCamera, &KXMenuText::kFileMenuFireCamera},
    {Vyn::FileMenuResizeSinglePhoto, &KXMenuText::kFileMenuResizeSinglePhoto},
    {Vyn::FileMenuGroupRAWPlusJPG, &KXMenuText::kFileMenuGroupRAWPlusJPG},
    {Vyn::FileMenuCreatePanorama, &KXMenuText::kFileMenuCreatePanorama},
    {Vyn::FileMenuCreateHDR, &KXMenuText::kFileMenuCreateHDR},
    {Vyn::FileMenuCreateFocusStack, &KXMenuText::kFileMenuCreateFocusStack},
    {Vyn::FileMenuExport, &KXMenuText::kFileMenuExport},
    {Vyn::FileMenuExportWithPrevious, &KXMenuText::kFileMenuExportWithPrevious},
    {Vyn::FileMenuPrint, &KXMenuText::kFileMenuPrint},
    {Vyn::FileMenuExit, &KXMenuText::kFileMenuExit},
    {Vyn::EditMenuUndo, &KXMenuText::kEditMenuUndo},
    {Vyn::EditMenuRedo, &KXMenuText::kEditMenuRedo},
    {Vyn::EditMenuUndoDelete, &KXMenuText::kEditMenuUndoDelete},
    {Vyn::EditMenuRedoDelete, &KXMenuText::kEditMenuRedoDelete},
    {Vyn::EditMenuSelectAll, &KXMenuText::kEditMenuSelectAll},
    {Vyn::EditMenuSelectNone, &KXMenuText::kEditMenuSelectNone},
    {Vyn::EditMenuDeselect, &KXMenuText::kEditMenuDeselect},
    {Vyn::EditMenuCut, &KXMenuText::kEditMenuCut},
    {Vyn::EditMenuCopy, &KXMenuText::kEditMenuCopy},
    {Vyn::EditMenuPaste, &KXMenuText::kEditMenuPaste},
    {Vyn::EditMenuDuplicate, &KXMenuText::kEditMenuDuplicate},
    {Vyn::EditMenuRename, &KXMenuText::kEditMenuRename},
    {Vyn::EditMenuDelete, &KXMenuText::kEditMenuDelete},
    {Vyn::EditMenuDeleteBackspace, &KXMenuText::kEditMenuDelete},
    {Vyn::EditMenuAddSubfolder, &KXMenuText::kEditMenuAddSubfolder},
    {Vyn::EditMenuRevert, &KXMenuText::kEditMenuRevert},
    {Vyn::EditMenuKeyboardShortcuts, &KXMenuText::kEditMenuKeyboardShortcuts},
    {Vyn::EditMenuPreferences, &KXMenuText::kEditMenuPreferences},
    {Vyn::ViewMenuThumbnailViewOptions, &KXMenuText::kViewMenuThumbnailViewOptions},
    {Vyn::ViewMenuBiggerThumbnailsPlus, &KXMenuText::kViewMenuBiggerThumbnails},
    {Vyn::ViewMenuBiggerThumbnailsEqual, &KXMenuText::kViewMenuBiggerThumbnails},
    {Vyn::ViewMenuThumbnailsSmaller, &KXMenuText::kViewMenuThumbnailsSmaller},
    {Vyn::ViewMenuZoomInPlus, &KXMenuText::kViewMenuZoomIn},
    {Vyn::ViewMenuZoomInEqual, &KXMenuText::kViewMenuZoomIn},
    {Vyn::ViewMenuZoomOut, &KXMenuText::kViewMenuZoomOut},
    {Vyn::ViewMenuZoomFitToScreen, &KXMenuText::kViewMenuZoomFitToScreen},
    {Vyn::ViewMenuZoomActualPixels, &KXMenuText::kViewMenuZoomActualPixels},
    {Vyn::ViewMenuSquareThumbnails, &KXMenuText::kViewMenuSquareThumbnails},
    {Vyn::ViewMenuAlwaysShowFilename, &KXMenuText::kViewMenuAlwaysShowFilename},
    {Vyn::ViewMenuFilterText, &KXMenuText::kViewMenuFilterText},
    {Vyn::ViewMenuResetFilter, &KXMenuText::kViewMenuResetFilter},
    {Vyn::ViewMenuMaskShowClipping, &KXMenuText::kViewMenuShowClipping},
    {Vyn::ViewMenuMaskShowFocusMask, &KXMenuText::kViewMenuShowFocusMask},
    {Vyn::ViewMenuShowPreview, &KXMenuText::kViewMenuShowPreview},
    {Vyn::ViewMenuCompare, &KXMenuText::kViewMenuCompare},
    {Vyn::ViewMenuEnableSoftProofing, &KXMenuText::kViewMenuEnableSoftProofing},
    {Vyn::ViewMenuSortSubfoldersAtTheTop, &KXMenuText::kViewMenuSortSubfoldersAtTheTop},
    {Vyn::ViewMenuShowSubfoldersInGridView, &KXMenuText::kViewMenuShowSubfoldersInGridView},
    {Vyn::ViewMenuGamutWarning, &KXMenuText::kViewMenuGamutWarning},
    {Vyn::ViewMenuSimulatePaperAndInk, &KXMenuText::kViewMenuSimulatePaperAndInk},
    {Vyn::ViewMenuAutoHideToolOptionsBar, &KXMenuText::kViewMenuAutoHideToolOptionBar},
    {Vyn::FilterByRatingMenuNone, &KXMenuText::kFilterByRatingMenuNone},
    {Vyn::FilterByRatingMenuStars1, &KXMenuText::kFilterByRatingMenuStars1},
    {Vyn::FilterByRatingMenuStars2, &KXMenuText::kFilterByRatingMenuStars2},
    {Vyn::FilterByRatingMenuStars3, &KXMenuText::kFilterByRatingMenuStars3},
    {Vyn::FilterByRatingMenuStars4, &KXMenuText::kFilterByRatingMenuStars4},
    {Vyn::FilterByRatingMenuStars5, &KXMenuText::kFilterByRatingMenuStars5},
    {Vyn::FilterByRatingMenuEqual, &KXMenuText::kFilterByRatingMenuEqual},
    {Vyn::FilterByRatingMenuGreaterThanOrEqualTo, &KXMenuText::kFilterByRatingMenuGreaterThanOrEqualTo},
    {Vyn::FilterByRatingMenuLessThanOrEqualTo, &KXMenuText::kFilterByRatingMenuLessThanOrEqualTo},
    {Vyn::FilterByLabelMenuNone, &KXMenuText::kFilterByLabelMenuNone},
    {Vyn::FilterByLabelMenuRed, &KXMenuText::kFilterByLabelMenuRed},
    {Vyn::FilterByLabelMenuYellow, &KXMenuText::kFilterByLabelMenuYellow},
    {Vyn::FilterByLabelMenuGreen, &KXMenuText::kFilterByLabelMenuGreen},
    {Vyn::FilterByLabelMenuBlue, &KXMenuText::kFilterByLabelMenuBlue},
    {Vyn::FilterByLabelMenuPurple, &KXMenuText::kFilterByLabelMenuPurple},
    {Vyn::FilterByLikesMenuLiked, &KXMenuText::kFilterByLikesMenuLiked},
    {Vyn::FilterByLikesMenuDisliked, &KXMenuText::kFilterByLikesMenuDisliked},
    {Vyn::FilterByLikesMenuNotSet, &KXMenuText::kFilterByLikesMenuNotSet},
    {Vyn::SortMenuColor, &KXMenuText::kSortMenuColor},
    {Vyn::SortMenuDateCaptured, &KXMenuText::kSortMenuDateCaptured},
    {Vyn::SortMenuDateModified, &KXMenuText::kSortMenuDateModified},
    {Vyn::SortMenuFileName, &KXMenuText::kSortMenuFileName},
    {Vyn::SortMenuFileType, &KXMenuText::kSortMenuFileType},
    {Vyn::SortMenuFileSize, &KXMenuText::kSortMenuFileSize},
    {Vyn::SortMenuRating, &KXMenuText::kSortMenuRating},
    {Vyn::SortMenuCustom, &KXMenuText::kSortMenuCustom},
    {Vyn::SortMenuAscending, &KXMenuText::kSortMenuAscending},
    {Vyn::SortMenuDescending, &KXMenuText::kSortMenuDescending},
    {Vyn::ViewModeMenuThumbnail, &KXMenuText::kViewModeMenuThumbnailView},
    {Vyn::ViewModeMenuPhoto, &KXMenuText::kViewModeMenuPhotoView},
    {Vyn::ViewModeMenuFilmstrip, &KXMenuText::kViewModeMenuFilmstripView},
    {Vyn::ViewModeMenuCompare, &KXMenuText::kViewModeMenuCompareView},
    {Vyn::ViewModeMenuMap, &KXMenuText::kViewModeMenuMapView},
    {Vyn::PreviewBackgroundColorMenuBlack, &KXMenuText::kPreviewBackgroundColorMenuBlack},
    {Vyn::PreviewBackgroundColorMenuDarkGray, &KXMenuText::kPreviewBackgroundColorMenuDarkGray},
    {Vyn::PreviewBackgroundColorMenuLightGray, &KXMenuText::kPreviewBackgroundColorMenuLightGray},
    {Vyn::PreviewBackgroundColorMenuWhite, &KXMenuText::kPreviewBackgroundColorMenuWhite},
    {Vyn::PresetBrowserMenuThumbnail, &KXMenuText::kPresetBrowserMenuThumbnail},
    {Vyn::PresetBrowserMenuList, &KXMenuText::kPresetBrowserMenuList},
    {Vyn::PresetBrowserMenuOneColumnView, &KXMenuText::kPresetBrowserMenuOneColumnView},
    {Vyn::PresetBrowserMenuTwoColumnView, &KXMenuText::kPresetBrowserMenuTwoColumnView},
    {Vyn::PresetBrowserMenuThreeColumnView, &KXMenuText::kPresetBrowserMenuThreeColumnView},
    {Vyn::IntentMenuPerceptual, &KXMenuText::kIntentMenuPerceptual},
    {Vyn::IntentMenuRelative, &KXMenuText::kIntentMenuRelative},
    {Vyn::AlbumMenuCreateAlbum, &KXMenuText::kAlbumMenuCreateAlbum},
    {Vyn::AlbumMenuRenameAlbum, &KXMenuText::kAlbumMenuRenameAlbum},
    {Vyn::AlbumMenuDeleteAlbum, &KXMenuText::kAlbumMenuDeleteAlbum},
    {Vyn::AlbumMenuRemoveFromAlbumDelete, &KXMenuText::kAlbumMenuRemoveFromAlbum},
    {Vyn::AlbumMenuRemoveFromAlbumBackspace, &KXMenuText::kAlbumMenuRemoveFromAlbum},
    {Vyn::RatingMenuClear, &KXMenuText::kRatingMenuClear},
    {Vyn::RatingMenuStars1, &KXMenuText::kRatingMenuStars1},
    {Vyn::RatingMenuStars2, &KXMenuText::kRatingMenuStars2},
    {Vyn::RatingMenuStars3, &KXMenuText::kRatingMenuStars3},
    {Vyn::RatingMenuStars4, &KXMenuText::kRatingMenuStars4},
    {Vyn::RatingMenuStars5, &KXMenuText::kRatingMenuStars5},
    {Vyn::ColorMenuNone, &KXMenuText::kColorMenuNone},
    {Vyn::ColorMenuRed, &KXMenuText::kColorMenuRed},
    {Vyn::ColorMenuYellow, &KXMenuText::kColorMenuYellow},
    {Vyn::ColorMenuGreen, &KXMenuText::kColorMenuGreen},
    {Vyn::ColorMenuBlue, &KXMenuText::kColorMenuBlue},
    {Vyn::ColorMenuPurple, &KXMenuText::kColorMenuPurple},
    {Vyn::LikeMenuLike, &KXMenuText::kLikeMenuLike},
    {Vyn::LikeMenuDislike, &KXMenuText::kLikeMenuDislike},
    {Vyn::LikeMenuClear, &KXMenuText::kLikeMenuClear},
    {Vyn::PhotoMenuAutoAdvance, &KXMenuText::kPhotoMenuAutoAdvance},
    {Vyn::PhotoMenuRotate90DegreesCW, &KXMenuText::kPhotoMenuRotate90DegreesCW},
    {Vyn::PhotoMenuRotate90DegreesCCW, &KXMenuText::kPhotoMenuRotate90DegreesCCW},
    {Vyn::PhotoMenuEditCaptureDate, &KXMenuText::kPhotoMenuEditCaptureDate},
    {Vyn::PhotoMenuSetLocationFromGPSCoordinates, &KXMenuText::kPhotoMenuSetLocationFromGPSCoordinates},
    {Vyn::PhotoMenuEmbedMetadata, &KXMenuText::kPhotoMenuEmbedMetadata},
    {Vyn::PhotoMenuReadMetadataFromPhoto, &KXMenuText::kPhotoMenuReadMetadataFromPhoto},
    {Vyn::PhotoMenuSaveMetadataPreset, &KXMenuText::kPhotoMenuSaveMetadataPreset},
    {Vyn::PhotoMenuDeleteMetadataPreset, &KXMenuText::kPhotoMenuDeleteMetadataPreset},
    {Vyn::PhotoMenuRefreshPreview, &KXMenuText::kPhotoMenuRefreshPreview},
    {Vyn::StacksGroupIntoStacks, &KXMenuText::kStacksGroupIntoStacks},
    {Vyn::StacksUnstack, &KXMenuText::kStacksUnstack},
    {Vyn::StacksModifyVisualState, &KXMenuText::kStacksExpandStack},
    {Vyn::StacksExpandAll, &KXMenuText::kExpandAllStacks},
    {Vyn::StacksCollapseAll, &KXMenuText::kCollapseAllStacks},
    {Vyn::SetStackTopItem, &KXMenuText::kSetStackTopItem},
    {Vyn::RemoveFromStack, &KXMenuText::kRemoveFromStack},
    {Vyn::AddToStack, &KXMenuText::kAddToStack},
    {Vyn::SettingsMenuResetAllSettings, &KXMenuText::kSettingsMenuResetAllSettings},
    {Vyn::SettingsMenuResetDevelopSettings, &KXMenuText::kSettingsMenuResetDevelopSettings},
    {Vyn::SettingsMenuResetEffectsSettings, &KXMenuText::kSettingsMenuEffectsSettings},
    {Vyn::SettingsMenuResetSkySetttings, &KXMenuText::kSettingsMenuSkySettings},
    {Vyn::SettingsMenuResetFacettaSetttings, &KXMenuText::kSettingsMenuFacettaSettings},
    {Vyn::SettingsMenuResetAllRetouchingTools, &KXMenuText::kSettingsMenuAllRetouchingTools},
    {Vyn::SettingsMenuResetLocalAdjustments, &KXMenuText::kSettingsMenuResetLocalAdjustments},
    {Vyn::SettingsMenuResetLiquify, &KXMenuText::kSettingsMenuResetLiquify},
    {Vyn::SettingsMenuResetResizeSettings, &KXMenuText::kSettingsMenuResetResizeSettings},
    {Vyn::SettingsMenuResetRestoreSettings, &KXMenuText::kSettingsMenuResetRestoreSettings},
    {Vyn::SettingsMenuResetCrop, &KXMenuText::kSettingsMenuResetCrop},
    {Vyn::SettingsMenuCopySettings, &KXMenuText::kSettingsMenuCopySettings},
    {Vyn::SettingsMenuPasteSettings, &KXMenuText::kSettingsMenuPasteSettings},
    {Vyn::SettingsMenuPasteSettingsPreviousEdit, &KXMenuText::kSettingsMenuPasteSettingsFromPreviousEdit},
    {Vyn::SettingsMenuSyncSettings, &KXMenuText::kSettingsMenuSyncSettings},
    {Vyn::SettingsMenuSyncAllSettings, &KXMenuText::kSettingsMenuSyncAllSettings},
    {Vyn::SettingsMenuCreateVersion, &KXMenuText::kSettingsMenuCreateVersion},
    {Vyn::SettingsMenuSaveSettingsAsPreset, &KXMenuText::kSettingsMenuSaveSettingsAsPreset},
    {Vyn::SettingsMenuUpdatePresetWithCurrentSettings, &KXMenuText::kSettingsMenuUpdatePresetWithCurrentSettings},
    {Vyn::SettingsMenuRenamePreset, &KXMenuText::kSettingsMenuRenamePreset},
    {Vyn::SettingsMenuDeletePreset, &KXMenuText::kSettingsMenuDeletePreset},
    {Vyn::SettingsMenuExportPreset, &KXMenuText::kSettingsMenuExportPreset},
    {Vyn::SettingsMenuImportPreset, &KXMenuText::kSettingsMenuImportPreset},
    {Vyn::SettingsMenuGetMorePresets, &KXMenuText::kSettingsMenuGetMorePresets},
    {Vyn::SettingsMenuSaveSettings, &KXMenuText::kSettingsMenuSaveSettings},
    {Vyn::SettingsMenuNewSnapshot, &KXMenuText::kSettingsMenuNewSnapshot},
    {Vyn::CloudConnectMenuConfigureCloudConnect, &KXMenuText::kCloudConnectMenuConfigureCloudConnect},
    {Vyn::DualModeMenuShow, &KXMenuText::kDualModeMenuShow},
    {Vyn::DualModeMenuFullScreenMode, &KXMenuText::kDualModeMenuFullScreenMode},
    {Vyn::QuickSlideshowMenuStartSlideshow, &KXMenuText::kQuickSlideshowMenuStartSlideshow},
    {Vyn::QuickSlideshowMenu3Seconds, &KXMenuText::kQuickSlideshowMenu3Seconds},
    {Vyn::QuickSlideshowMenu5Seconds, &KXMenuText::kQuickSlideshowMenu5Seconds},
    {Vyn::QuickSlideshowMenu10Seconds, &KXMenuText::kQuickSlideshowMenu10Seconds},
    {Vyn::QuickSlideshowMenuManual, &KXMenuText::kQuickSlideshowMenuManual},
    {Vyn::QuickSlideshowMenuTransitionNone, &KXMenuText::kQuickSlideshowMenuTransitionNone},
    {Vyn::QuickSlideshowMenuTransitionFade, &KXMenuText::kQuickSlideshowMenuTransitionFade},
    {Vyn::WindowMenuMinimize, &KXMenuText::kWindowMenuMinimize},
    {Vyn::WindowMenuFullScreen, &KXMenuText::kWindowMenuFullScreen},
    {Vyn::WindowMenuFullScreenPreview, &KXMenuText::kWindowMenuFullScreenPreview},
    {Vyn::WindowMenuSearchBar, &KXMenuText::kWindowMenuSearchBar},
    {Vyn::WindowMenuShowBrowseShortcuts, &KXMenuText::kWindowMenuShowBrowseShortcuts},
    {Vyn::WindowMenuFolders, &KXMenuText::kWindowMenuFolders},
    {Vyn::WindowMenuAlbums, &KXMenuText::kWindowMenuAlbums},
    {Vyn::WindowMenuTetheredShooting, &KXMenuText::kWindowMenuTetheredShooting},
    {Vyn::WindowMenuRecent, &KXMenuText::kWindowMenuRecent},
    {Vyn::WindowMenuMetadata, &KXMenuText::kWindowMenuMetadata},
    {Vyn::WindowMenuFavorites, &KXMenuText::kWindowMenuFavorites},
    {Vyn::WindowMenuDates, &KXMenuText::kWindowMenuDates},
    {Vyn::WindowMenuSmartAlbums, &KXMenuText::kWindowMenuSmartAlbums},
    {Vyn::WindowMenuLumeric, &KXMenuText::kWindowMenuLumeric},
    {Vyn::WindowMenuCatalogedFolders, &KXMenuText::kWindowMenuCatalogedFolders},
    {Vyn::WindowMenuCloudSync, &KXMenuText::kWindowMenuCloudSync},
    {Vyn::WindowMenuKeywordList, &KXMenuText::kWindowMenuKeywordList},
    {Vyn::WindowMenuLoupe, &KXMenuText::kWindowMenuLoupe},
    {Vyn::WindowMenuSoloMode, &KXMenuText::kWindowMenuSoloMode},
    {Vyn::WindowMenuShowLayers, &KXMenuText::kWindowMenuLayers},
    {Vyn::WindowMenuShowProperties, &KXMenuText::kPropertiesMenuShow},
    {Vyn::WindowMenuOpenQuickViewBrowser, &KXMenuText::kWindowMenuOpenQuickViewBrowser},
    {Vyn::WindowMenuShowBumperLabels, &KXMenuText::kWindowMenuShowBumperLabels},
    {Vyn::WindowMenuShowBrowserPanel, &KXMenuText::kWindowMenuShowBrowserPanel},
    {Vyn::WindowMenuShowControlPanel, &KXMenuText::kWindowMenuShowControlPanel},
    {Vyn::WindowMenuShowPhotoPanel, &KXMenuText::kWindowMenuShowPhotoPanel},
    {Vyn::WindowMenuHidePanels, &KXMenuText::kWindowMenuHidePanels},
    {Vyn::WindowMenuShowRightBumper, &KXMenuText::kWindowMenuShowRightBumper},
    {Vyn::MaskMenuInvertMask, &KXMenuText::kMaskMenuInvertMask},
    {Vyn::MaskMenuRefineMask, &KXMenuText::kMaskMenuRefineMask},
    {Vyn::MaskMenuResetMask, &KXMenuText::kMaskMenuResetMask},
    {Vyn::MaskMenuCopyMask, &KXMenuText::kMaskMenuCopyMask},
    {Vyn::MaskMenuPasteMask, &KXMenuText::kMaskMenuPasteMask},
    {Vyn::MaskMenuPasteMaskInverted, &KXMenuText::kMaskMenuPasteMaskInverted},
    {Vyn::MaskMenuShowMask, &KXMenuText::kMaskMenuShowMask},
    {Vyn::MaskViewModeMenuRedOverlay, &KXMenuText::kMaskViewModeMenuRedOverlay},
    {Vyn::MaskViewModeMenuRedOverlayWhileBrushing, &KXMenuText::kMaskViewModeMenuRedOverlayWhileBrushing},
    {Vyn::MaskViewModeMenuGrayscale, &KXMenuText::kMaskViewModeMenuGrayscale},
    {Vyn::LayerMenuAddLayerFromFile, &KXMenuText::kLayerMenuAddLayerFromFile},
    {Vyn::LayerMenuAddColorFillLayer, &KXMenuText::kLayerMenuAddColorFillLayer},
    {Vyn::LayerMenuEditColorFill, &KXMenuText::kLayerMenuEditColorFill},
    {Vyn::LayerMenuAddTextLayer, &KXMenuText::kLayerMenuAddTextLayer},
    {Vyn::LayerMenuDelete, &KXMenuText::kLayerMenuDelete},
    {Vyn::LayerMenuDuplicate, &KXMenuText::kLayerMenuDuplicate},
    {Vyn::LayerMenuResetLayerProperties, &KXMenuText::kLayerMenuResetLayerProperties},
    {Vyn::LayerMenuMergeLayer, &KXMenuText::kLayerMenuMergeLayer},
    {Vyn::LayerMenuMergeVisible, &KXMenuText::kLayerMenuMergeVisible},
    {Vyn::LayerMenuNewStampedLayer, &KXMenuText::kLayerMenuNewStampedLayer},
    {Vyn::LayerMenuAlignVisibleLayers, &KXMenuText::kLayerMenuAlignVisibleLayers},
    {Vyn::AddToTargetAlbum, &KXMenuText::kAddToTargetAlbum},
    {Vyn::CullToggleRejected, &KXMenuText::kCullToggleRejected},
};

} // namespace

KXShortcutManager* KXShortcutManager::sInstance = nullptr;

KXShortcutManager::KXShortcutManager(QObject* parent)
    : QObject(parent)
{
    loadCommandText();
}

KXShortcutManager* KXShortcutManager::instance()
{
    if (!sInstance)
        sInstance = new KXShortcutManager(nullptr);
    return sInstance;
}

QString KXShortcutManager::commandText(const Vyn::ShortcutKey& key)
{
    return sCommandTextMap.value(key);
}

bool KXShortcutManager::hasCommandText(const Vyn::ShortcutKey& key)
{
    return sCommandTextMap.contains(key);
}

void KXShortcutManager::loadCommandText()
{
    if (!sCommandTextMap.isEmpty())
        return;
    qRegisterMetaType<Vyn::ShortcutKey>("Vyn::ShortcutKey");
    QMap<Vyn::ShortcutKey, QString> map;
    for (const OwnText& own : kOwnTexts)
        map.insert(own.key, tr(own.source));
    for (const MenuCopy& copy : kMenuCopies)
        map.insert(copy.key, *copy.text);
        // The window's maximise item is called zoom on the Mac; everywhere else it keeps its name.
#ifdef Q_OS_MACOS
    map.insert(Vyn::WindowMenuMaximize, KXMenuText::kWindowMenuZoom);
#else
    map.insert(Vyn::WindowMenuMaximize, KXMenuText::kWindowMenuMaximize);
#endif
    sCommandTextMap = map;
    QList<QString> list;
    list.reserve(sCommandTextMap.size());
    for (const QString& text : std::as_const(sCommandTextMap))
        list.append(text);
    sCommandTextList = list;
}
