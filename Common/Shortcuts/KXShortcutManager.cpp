/*
 * Keeps the link between command keys and the key sequences that trigger them, and pushes each
 * change of that link to the actions, shortcuts and buttons registered with it. The tables below
 * feed a text per key, a factory sequence per key and the set of keys the host product supports.
 * From these a default preset is built, and a stored style may then replace the current preset.
 * Objects carry their key as a dynamic property, so tagging has to come before registering, and
 * initialize has to run before either can find a useful preset. Every change of a key's sequence
 * ends in updateKey, which alters the registered objects and tells the listeners.
 */
#include "Common/Shortcuts/KXShortcutManager.h"

#include "Common/Shortcuts/IKXShortcutStyleRecords.h"
#include "Common/Shortcuts/KXKeySequence.h"
#include "Common/Shortcuts/KXMenuText.h"
#include "Common/Utilities/KXQtSysInfo.h"

#include "Common/Config/IKXHostConfig.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QShortcut>

#include <optional>

// Shared by all callers and filled once by loadCommandText. A non-empty map is the sign that
// loading is done, so nothing else should insert into it beforehand.
QMap<Vyn::ShortcutKey, QString> KXShortcutManager::sCommandTextMap;
// The map's values in key order, duplicates included. attachShortcutKey searches it from both ends
// to find out whether a text belongs to a single key.
QList<QString> KXShortcutManager::sCommandTextList;

namespace {

// A key paired with its untranslated text. The literal is kept as it is until loadCommandText
// passes it to tr, because no translator can be expected to be installed while static data is
// being set up.
struct OwnText {
    Vyn::ShortcutKey key;
    // Has to be the same literal that QT_TRANSLATE_NOOP marks, since tr looks up the translation
    // by this exact text within the KXShortcutManager context. With no translation found, tr
    // returns the text itself.
    const char* source;
};

// A key paired with the address of a menu text. Several keys may point to one text: EditMenuDelete
// and EditMenuDeleteBackspace both use kEditMenuDelete, which makes that text useless for finding
// a key again.
struct MenuCopy {
    Vyn::ShortcutKey key;
    // An address and not a copy, so the string is read when loadCommandText runs. A value assigned
    // to the menu text before that moment is picked up, one assigned later is not.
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

// The factory key map: for each key, its sequence on the Mac and elsewhere.
struct DefaultEntry {
    // Keys that have no row here get no factory sequence and are left out of the default preset,
    // even if they have a command text. ModuleReplaceSky is such a key.
    Vyn::ShortcutKey key;
    // References let this table be set up without reading the sequences, which are defined
    // elsewhere and may be constructed later during static initialisation. Their values are first
    // copied when defaultKeyMap is called.
    const QKeySequence& mac;
    // Used for every platform other than the Mac. A row whose two sequences agree simply names the
    // same object twice.
    const QKeySequence& other;
};

// Most rows give both platforms one sequence, while WindowMenuMinimize has one on the Mac and
// kUndefinedKeySequence elsewhere. A sequence may stand in more than one row: kTogglePanelRight
// serves WindowMenuShowControlPanel and WindowMenuShowPhotoPanel, so a sequence alone does not
// always single out one key.
const DefaultEntry kDefaultKeyMap[] = {
    {Vyn::ModuleBrowse, KXKeySequence::kModuleBrowse, KXKeySequence::kModuleBrowse},
    {Vyn::ModuleDevelop, KXKeySequence::kModuleDevelop, KXKeySequence::kModuleDevelop},
    {Vyn::ModuleEffects, KXKeySequence::kModuleEffects, KXKeySequence::kModuleEffects},
    {Vyn::ModuleLocalAdjustment, KXKeySequence::kModuleLocalAdjustment, KXKeySequence::kModuleLocalAdjustment},
    {Vyn::ModulePortrait, KXKeySequence::kModulePortrait, KXKeySequence::kModulePortrait},
    {Vyn::ModuleResize, KXKeySequence::kModuleResize, KXKeySequence::kModuleResize},
    {Vyn::ModuleRestore, KXKeySequence::kModuleRestore, KXKeySequence::kModuleRestore},
    {Vyn::ModuleHome, KXKeySequence::kModuleHome, KXKeySequence::kModuleHome},
    {Vyn::DevelopSliderExposure, KXKeySequence::kDevelopSliderExposure, KXKeySequence::kDevelopSliderExposure},
    {Vyn::DevelopSliderContrast, KXKeySequence::kDevelopSliderContrast, KXKeySequence::kDevelopSliderContrast},
    {Vyn::DevelopSliderHighlights, KXKeySequence::kDevelopSliderHighlights, KXKeySequence::kDevelopSliderHighlights},
    {Vyn::DevelopSliderMidtones, KXKeySequence::kDevelopSliderMidtones, KXKeySequence::kDevelopSliderMidtones},
    {Vyn::DevelopSliderShadows, KXKeySequence::kDevelopSliderShadows, KXKeySequence::kDevelopSliderShadows},
    {Vyn::DevelopSliderWhites, KXKeySequence::kDevelopSliderWhites, KXKeySequence::kDevelopSliderWhites},
    {Vyn::DevelopSliderBlacks, KXKeySequence::kDevelopSliderBlacks, KXKeySequence::kDevelopSliderBlacks},
    {Vyn::DevelopSliderTemperature, KXKeySequence::kDevelopSliderTemperature, KXKeySequence::kDevelopSliderTemperature},
    {Vyn::DevelopSliderTint, KXKeySequence::kDevelopSliderTint, KXKeySequence::kDevelopSliderTint},
    {Vyn::DevelopSliderSaturation, KXKeySequence::kDevelopSliderSaturation, KXKeySequence::kDevelopSliderSaturation},
    {Vyn::DevelopSliderVibrance, KXKeySequence::kDevelopSliderVibrance, KXKeySequence::kDevelopSliderVibrance},
    {Vyn::ToolQuickMask, KXKeySequence::kToolQuickMask, KXKeySequence::kToolQuickMask},
    {Vyn::ToolSegmentAnythingMask, KXKeySequence::kToolSegmentAnythingMask, KXKeySequence::kToolSegmentAnythingMask},
    {Vyn::ToolBlurMask, KXKeySequence::kToolBlurMask, KXKeySequence::kToolBlurMask},
    {Vyn::ToolChiselMask, KXKeySequence::kToolChiselMask, KXKeySequence::kToolChiselMask},
    {Vyn::ToolLineMask, KXKeySequence::kToolLineMask, KXKeySequence::kToolLineMask},
    {Vyn::ToolCloneStamp, KXKeySequence::kToolCloneStamp, KXKeySequence::kToolCloneStamp},
    {Vyn::ToolCrop, KXKeySequence::kToolCrop, KXKeySequence::kToolCrop},
    {Vyn::ToolHealingBrush, KXKeySequence::kToolHealingBrush, KXKeySequence::kToolHealingBrush},
    {Vyn::ToolLiquifyPush, KXKeySequence::kToolLiquifyPush, KXKeySequence::kToolLiquifyPush},
    {Vyn::ToolLiquifyBloat, KXKeySequence::kToolLiquifyBloat, KXKeySequence::kToolLiquifyBloat},
    {Vyn::ToolLiquifyPinch, KXKeySequence::kToolLiquifyPinch, KXKeySequence::kToolLiquifyPinch},
    {Vyn::ToolMaskingBrush, KXKeySequence::kToolMaskingBrush, KXKeySequence::kToolMaskingBrush},
    {Vyn::ToolMaskBugLinear, KXKeySequence::kToolMaskBugLinear, KXKeySequence::kToolMaskBugLinear},
    {Vyn::ToolMaskBugRadial, KXKeySequence::kToolMaskBugRadial, KXKeySequence::kToolMaskBugRadial},
    {Vyn::ToolPriskBrush, KXKeySequence::kToolPriskBrush, KXKeySequence::kToolPriskBrush},
    {Vyn::ToolPriskEraser, KXKeySequence::kToolPriskEraser, KXKeySequence::kToolPriskEraser},
    {Vyn::ToolGenerativeEraser, KXKeySequence::kToolGenerativeEraser, KXKeySequence::kToolGenerativeEraser},
    {Vyn::ToolRefineBrush, KXKeySequence::kToolRefineBrush, KXKeySequence::kToolRefineBrush},
    {Vyn::ToolRetouchBrush, KXKeySequence::kToolRetouchBrush, KXKeySequence::kToolRetouchBrush},
    {Vyn::ToolSegmentAnything, KXKeySequence::kToolSegmentAnything, KXKeySequence::kToolSegmentAnything},
    {Vyn::ToolTransform, KXKeySequence::kToolTransform, KXKeySequence::kToolTransform},
    {Vyn::ToolZoomPan, KXKeySequence::kToolZoomPan, KXKeySequence::kToolZoomPan},
    {Vyn::MaskShowToggle, KXKeySequence::kMaskShowToggle, KXKeySequence::kMaskShowToggle},
    {Vyn::BrushSizeIncrement, KXKeySequence::kBrushSizeIncrement, KXKeySequence::kBrushSizeIncrement},
    {Vyn::BrushSizeDecrement, KXKeySequence::kBrushSizeDecrement, KXKeySequence::kBrushSizeDecrement},
    {Vyn::BrushFeatherIncrement, KXKeySequence::kBrushFeatherIncrement, KXKeySequence::kBrushFeatherIncrement},
    {Vyn::BrushFeatherDecrement, KXKeySequence::kBrushFeatherDecrement, KXKeySequence::kBrushFeatherDecrement},
    {Vyn::BrushOpacity10Percent, KXKeySequence::kBrushOpacity10Percent, KXKeySequence::kBrushOpacity10Percent},
    {Vyn::BrushOpacity20Percent, KXKeySequence::kBrushOpacity20Percent, KXKeySequence::kBrushOpacity20Percent},
    {Vyn::BrushOpacity30Percent, KXKeySequence::kBrushOpacity30Percent, KXKeySequence::kBrushOpacity30Percent},
    {Vyn::BrushOpacity40Percent, KXKeySequence::kBrushOpacity40Percent, KXKeySequence::kBrushOpacity40Percent},
    {Vyn::BrushOpacity50Percent, KXKeySequence::kBrushOpacity50Percent, KXKeySequence::kBrushOpacity50Percent},
    {Vyn::BrushOpacity60Percent, KXKeySequence::kBrushOpacity60Percent, KXKeySequence::kBrushOpacity60Percent},
    {Vyn::BrushOpacity70Percent, KXKeySequence::kBrushOpacity70Percent, KXKeySequence::kBrushOpacity70Percent},
    {Vyn::BrushOpacity80Percent, KXKeySequence::kBrushOpacity80Percent, KXKeySequence::kBrushOpacity80Percent},
    {Vyn::BrushOpacity90Percent, KXKeySequence::kBrushOpacity90Percent, KXKeySequence::kBrushOpacity90Percent},
    {Vyn::BrushOpacity100Percent, KXKeySequence::kBrushOpacity100Percent, KXKeySequence::kBrushOpacity100Percent},
    {Vyn::BrushOpacityIncrement, KXKeySequence::kBrushOpacityIncrement, KXKeySequence::kBrushOpacityIncrement},
    {Vyn::BrushOpacityDecrement, KXKeySequence::kBrushOpacityDecrement, KXKeySequence::kBrushOpacityDecrement},
    {Vyn::BrushAngleIncrement, KXKeySequence::kBrushAngleIncrement, KXKeySequence::kBrushAngleIncrement},
    {Vyn::BrushAngleDecrement, KXKeySequence::kBrushAngleDecrement, KXKeySequence::kBrushAngleDecrement},
    {Vyn::BrushFlowIncrement, KXKeySequence::kBrushFlowIncrement, KXKeySequence::kBrushFlowIncrement},
    {Vyn::BrushFlowDecrement, KXKeySequence::kBrushFlowDecrement, KXKeySequence::kBrushFlowDecrement},
    {Vyn::BrushModeToggle, KXKeySequence::kBrushModeToggle, KXKeySequence::kBrushModeToggle},
    {Vyn::HealOverlayToggle, KXKeySequence::kHealOverlayToggle, KXKeySequence::kHealOverlayToggle},
    {Vyn::FileMenuNewCanvas, KXKeySequence::kNewCanvas, KXKeySequence::kNewCanvas},
    {Vyn::FileMenuBrowseFolder, KXKeySequence::kBrowseFolder, KXKeySequence::kBrowseFolder},
    {Vyn::FileMenuSearchByText, KXKeySequence::kSearchByText, KXKeySequence::kSearchByText},
    {Vyn::FileMenuQuickExport, KXKeySequence::kQuickExport, KXKeySequence::kQuickExport},
    {Vyn::FileMenuSaveAs, KXKeySequence::kSaveAs, KXKeySequence::kSaveAs},
    {Vyn::FileMenuFireCamera, KXKeySequence::kFireCameraMacPlatform, KXKeySequence::kFireCameraWinPlatform},
    {Vyn::FileMenuPrint, KXKeySequence::kPrint, KXKeySequence::kPrint},
    {Vyn::FileMenuExit, KXKeySequence::kExit, KXKeySequence::kExit},
    {Vyn::EditMenuUndo, KXKeySequence::kUndo, KXKeySequence::kUndo},
    {Vyn::EditMenuRedo, KXKeySequence::kRedo, KXKeySequence::kRedo},
    {Vyn::EditMenuSelectAll, KXKeySequence::kSelectAll, KXKeySequence::kSelectAll},
    {Vyn::EditMenuSelectNone, KXKeySequence::kSelectNone, KXKeySequence::kSelectNone},
    {Vyn::EditMenuDeselect, KXKeySequence::kDeselect, KXKeySequence::kDeselect},
    {Vyn::EditMenuCopy, KXKeySequence::kCopy, KXKeySequence::kCopy},
    {Vyn::EditMenuPaste, KXKeySequence::kPaste, KXKeySequence::kPaste},
    {Vyn::EditMenuDelete, KXKeySequence::kDelete, KXKeySequence::kDelete},
    {Vyn::EditMenuPreferences, KXKeySequence::kPreferences, KXKeySequence::kPreferences},
    {Vyn::ViewMenuThumbnailViewOptions, KXKeySequence::kUndefinedKeySequence, KXKeySequence::kUndefinedKeySequence},
    {Vyn::ViewMenuBiggerThumbnailsPlus, KXKeySequence::kThumbnailsBiggerPlus, KXKeySequence::kThumbnailsBiggerPlus},
    {Vyn::ViewMenuThumbnailsSmaller, KXKeySequence::kThumbnailsSmaller, KXKeySequence::kThumbnailsSmaller},
    {Vyn::ViewMenuZoomInPlus, KXKeySequence::kZoomInPlus, KXKeySequence::kZoomInPlus},
    {Vyn::ViewMenuZoomOut, KXKeySequence::kZoomOut, KXKeySequence::kZoomOut},
    {Vyn::ViewMenuZoomFitToScreen, KXKeySequence::kZoomFitToScreen, KXKeySequence::kZoomFitToScreen},
    {Vyn::ViewMenuZoomActualPixels, KXKeySequence::kZoomActualPixels, KXKeySequence::kZoomActualPixels},
    {Vyn::ViewMenuEnableAdvancedSearch, KXKeySequence::kSearchAdvancedEnable, KXKeySequence::kSearchAdvancedEnable},
    {Vyn::ViewMenuFilterText, KXKeySequence::kFilterText, KXKeySequence::kFilterText},
    {Vyn::ViewMenuResetFilter, KXKeySequence::kFilterReset, KXKeySequence::kFilterReset},
    {Vyn::ViewMenuMaskShowClipping, KXKeySequence::kMaskShowClipping, KXKeySequence::kMaskShowClipping},
    {Vyn::ViewMenuMaskShowFocusMask, KXKeySequence::kMaskShowFocusMask, KXKeySequence::kMaskShowFocusMask},
    {Vyn::ViewMenuShowPreview, KXKeySequence::kPreviewShowToggle, KXKeySequence::kPreviewShowToggle},
    {Vyn::ViewMenuCompare, KXKeySequence::kPreviewCompare, KXKeySequence::kPreviewCompare},
    {Vyn::ViewMenuEnableSoftProofing, KXKeySequence::kSoftProofingEnable, KXKeySequence::kSoftProofingEnable},
    {Vyn::ViewMenuAutoHideToolOptionsBar, KXKeySequence::kAutoHideToolBarOptionsBar,
     KXKeySequence::kAutoHideToolBarOptionsBar},
    {Vyn::ViewModeMenuThumbnail, KXKeySequence::kViewModeThumbnail, KXKeySequence::kViewModeThumbnail},
    {Vyn::ViewModeMenuPhoto, KXKeySequence::kViewModePhoto, KXKeySequence::kViewModePhoto},
    {Vyn::ViewModeMenuFilmstrip, KXKeySequence::kViewModeFilmstrip, KXKeySequence::kViewModeFilmstrip},
    {Vyn::ViewModeMenuCompare, KXKeySequence::kViewModeCompare, KXKeySequence::kViewModeCompare},
    {Vyn::ViewModeMenuMap, KXKeySequence::kViewModeMap, KXKeySequence::kViewModeMap},
    {Vyn::AlbumMenuRemoveFromAlbumDelete, KXKeySequence::kRemoveFromAlbumDelete, KXKeySequence::kRemoveFromAlbumDelete},
    {Vyn::RatingMenuClear, KXKeySequence::kClearStars, KXKeySequence::kClearStars},
    {Vyn::RatingMenuStars1, KXKeySequence::kStars1, KXKeySequence::kStars1},
    {Vyn::RatingMenuStars2, KXKeySequence::kStars2, KXKeySequence::kStars2},
    {Vyn::RatingMenuStars3, KXKeySequence::kStars3, KXKeySequence::kStars3},
    {Vyn::RatingMenuStars4, KXKeySequence::kStars4, KXKeySequence::kStars4},
    {Vyn::RatingMenuStars5, KXKeySequence::kStars5, KXKeySequence::kStars5},
    {Vyn::ColorMenuNone, KXKeySequence::kUndefinedKeySequence, KXKeySequence::kUndefinedKeySequence},
    {Vyn::ColorMenuRed, KXKeySequence::kRed, KXKeySequence::kRed},
    {Vyn::ColorMenuYellow, KXKeySequence::kYellow, KXKeySequence::kYellow},
    {Vyn::ColorMenuGreen, KXKeySequence::kGreen, KXKeySequence::kGreen},
    {Vyn::ColorMenuBlue, KXKeySequence::kBlue, KXKeySequence::kBlue},
    {Vyn::ColorMenuPurple, KXKeySequence::kPurple, KXKeySequence::kPurple},
    {Vyn::LikeMenuLike, KXKeySequence::kLike, KXKeySequence::kLike},
    {Vyn::LikeMenuDislike, KXKeySequence::kDislike, KXKeySequence::kDislike},
    {Vyn::LikeMenuClear, KXKeySequence::kClearLikeDislike, KXKeySequence::kClearLikeDislike},
    {Vyn::PhotoMenuRotate90DegreesCW, KXKeySequence::kRotate90DegreesCW, KXKeySequence::kRotate90DegreesCW},
    {Vyn::PhotoMenuRotate90DegreesCCW, KXKeySequence::kRotate90DegreesCCW, KXKeySequence::kRotate90DegreesCCW},
    {Vyn::StacksGroupIntoStacks, KXKeySequence::kGroupIntoStacks, KXKeySequence::kGroupIntoStacks},
    {Vyn::StacksModifyVisualState, KXKeySequence::kStacksModifyVisualState, KXKeySequence::kStacksModifyVisualState},
    {Vyn::SettingsMenuResetAllSettings, KXKeySequence::kResetAllSettings, KXKeySequence::kResetAllSettings},
    {Vyn::SettingsMenuCopySettings, KXKeySequence::kCopySettings, KXKeySequence::kCopySettings},
    {Vyn::SettingsMenuPasteSettings, KXKeySequence::kPasteSettings, KXKeySequence::kPasteSettings},
    {Vyn::SettingsMenuPasteSettingsPreviousEdit, KXKeySequence::kPasteSettingsPreviousEdit,
     KXKeySequence::kPasteSettingsPreviousEdit},
    {Vyn::SettingsMenuSyncSettings, KXKeySequence::kSyncSettings, KXKeySequence::kSyncSettings},
    {Vyn::SettingsMenuSyncAllSettings, KXKeySequence::kSyncAllSettings, KXKeySequence::kSyncAllSettings},
    {Vyn::SettingsMenuCreateVersion, KXKeySequence::kCreateVersion, KXKeySequence::kCreateVersion},
    {Vyn::SettingsMenuSaveSettings, KXKeySequence::kSaveSettings, KXKeySequence::kSaveSettings},
    {Vyn::SettingsMenuNewSnapshot, KXKeySequence::kNewSnapshot, KXKeySequence::kNewSnapshot},
    {Vyn::DualModeMenuShow, KXKeySequence::kDualModeShow, KXKeySequence::kDualModeShow},
    {Vyn::DualModeMenuFullScreenMode, KXKeySequence::kDualModeFullScreenMode, KXKeySequence::kDualModeFullScreenMode},
    {Vyn::QuickSlideshowMenuStartSlideshow, KXKeySequence::kQuickSlideshowStart, KXKeySequence::kQuickSlideshowStart},
    {Vyn::WindowMenuMinimize, KXKeySequence::kMinimizeMacPlatform, KXKeySequence::kUndefinedKeySequence},
    {Vyn::WindowMenuFullScreen, KXKeySequence::kFullScreenMacPlatform, KXKeySequence::kFullScreenWinPlatform},
    {Vyn::WindowMenuFullScreenPreview, KXKeySequence::kFullScreenPreview, KXKeySequence::kFullScreenPreview},
    {Vyn::WindowMenuSearchBar, KXKeySequence::kToggleSearchBar, KXKeySequence::kToggleSearchBar},
    {Vyn::WindowMenuShowProperties, KXKeySequence::kShowProperties, KXKeySequence::kShowProperties},
    {Vyn::WindowMenuOpenQuickViewBrowser, KXKeySequence::kOpenQuickViewBrowser, KXKeySequence::kOpenQuickViewBrowser},
    {Vyn::WindowMenuShowBrowserPanel, KXKeySequence::kTogglePanelLeft, KXKeySequence::kTogglePanelLeft},
    {Vyn::WindowMenuShowControlPanel, KXKeySequence::kTogglePanelRight, KXKeySequence::kTogglePanelRight},
    {Vyn::WindowMenuShowPhotoPanel, KXKeySequence::kTogglePanelRight, KXKeySequence::kTogglePanelRight},
    {Vyn::WindowMenuHidePanels, KXKeySequence::kTogglePanelLeftAndRight, KXKeySequence::kTogglePanelLeftAndRight},
    {Vyn::MaskMenuInvertMask, KXKeySequence::kInvertMask, KXKeySequence::kInvertMask},
    {Vyn::MaskMenuRefineMask, KXKeySequence::kRefineMask, KXKeySequence::kRefineMask},
    {Vyn::MaskMenuPasteMaskInverted, KXKeySequence::kPasteMaskInverted, KXKeySequence::kPasteMaskInverted},
    {Vyn::MaskMenuShowMask, KXKeySequence::kShowMaskMacPlatform, KXKeySequence::kShowMaskWinPlatform},
    {Vyn::LayerMenuAddLayerFromFile, KXKeySequence::kAddLayerFromFile, KXKeySequence::kAddLayerFromFile},
    {Vyn::LayerMenuAddTextLayer, KXKeySequence::kAddTextLayer, KXKeySequence::kAddTextLayer},
    {Vyn::LayerMenuDuplicate, KXKeySequence::kDuplicateLayer, KXKeySequence::kDuplicateLayer},
    {Vyn::LayerMenuMergeLayer, KXKeySequence::kMergeLayer, KXKeySequence::kMergeLayer},
    {Vyn::LayerMenuMergeVisible, KXKeySequence::kMergeVisibleLayers, KXKeySequence::kMergeVisibleLayers},
    {Vyn::LayerMenuNewStampedLayer, KXKeySequence::kNewStampedLayer, KXKeySequence::kNewStampedLayer},
    {Vyn::AddToTargetAlbum, KXKeySequence::kAddToTargetAlbum, KXKeySequence::kAddToTargetAlbum},
    {Vyn::CullToggleRejected, KXKeySequence::kCullToggleRejected, KXKeySequence::kCullToggleRejected},
};
// Identifies the stored record of the factory style. It is written into the settings when no style
// has been chosen, so a changed value would no longer match the settings and records that already
// exist.
constexpr const char* kDefaultStyleID = "db5b11b7-4fe4-4c9b-a65e-a0961d1b462f";
// The identifier under which initialize registers this class as a delegate of the styles manager.
constexpr const char* kShortcutStylesSettingsID = "com.kxphoto.shortcuts.styles";

using Query = bool (IKXHostConfig::*)() const;

// A run of key numbers with both ends included. A single key is written with equal ends, as in
// {44, 44}, and a range whose first exceeds its last would hold no keys.
struct KeyRange {
    int first;
    int last;
};

/// The keys that a true answer admits.
struct SupportRule {
    // A pointer to a const member function of the host configuration, called through the host
    // object when the supported set is built.
    Query query; ///< Null for the keys that every product has.
    std::initializer_list<KeyRange> keys;
};

// The numbers are values of Vyn::ShortcutKey, so adding or moving an enumerator in the middle of
// that enum shifts the meaning of every range behind it, and these ranges must be changed along
// with it. A key that is in no admitted range, and is not added by the special cases in
// initSupportedShortcutKeys, counts as unsupported. The order of the rules has no effect, because
// all of them only add to a set.
const SupportRule kSupportRules[] = {
    {nullptr,
     {{44, 44},
      {82, 84},
      {94, 95},
      {97, 99},
      {105, 107},
      {110, 110},
      {114, 115},
      {120, 120},
      {122, 124},
      {130, 133},
      {139, 139},
      {173, 176},
      {222, 222},
      {258, 261},
      {277, 277},
      {281, 281},
      {283, 286},
      {297, 299}}},
    {&IKXHostConfig::hasBrowse,
     {{0, 0},
      {73, 76},
      {79, 81},
      {90, 90},
      {102, 104},
      {108, 109},
      {112, 113},
      {116, 117},
      {119, 119},
      {125, 129},
      {135, 136},
      {140, 172},
      {184, 187},
      {189, 203},
      {207, 221},
      {251, 257},
      {262, 276},
      {311, 312}}},
    {&IKXHostConfig::hasDevelop, {{1, 1}}},
    {&IKXHostConfig::hasEffects, {{2, 2}}},
    {&IKXHostConfig::hasLocalAdjustment, {{3, 3}}},
    {&IKXHostConfig::hasResize, {{5, 5}, {230, 230}}},
    {&IKXHostConfig::hasRestore, {{6, 6}, {231, 231}}},
    {&IKXHostConfig::hasSky, {{7, 7}}},
    {&IKXHostConfig::hasHome, {{9, 9}}},
    {&IKXHostConfig::hasDevelopSliders, {{10, 20}}},
    {&IKXHostConfig::hasCrop, {{28, 28}, {232, 232}}},
    {&IKXHostConfig::hasTransform, {{43, 43}}},
    {&IKXHostConfig::hasMaskingTools, {{21, 26}, {33, 36}, {39, 39}, {45, 66}}},
    {&IKXHostConfig::hasSelectra, {{41, 41}}},
    {&IKXHostConfig::hasSegmentAnything, {{42, 42}}},
    {&IKXHostConfig::hasLiquify, {{30, 32}}},
    {&IKXHostConfig::hasRetouchTools, {{27, 27}, {37, 38}, {40, 40}}},
    {&IKXHostConfig::hasCanvas, {{71, 72}}},
    {&IKXHostConfig::hasImportFromDevice, {{78, 78}}},
    {&IKXHostConfig::hasSmartOrganize, {{85, 85}}},
    {&IKXHostConfig::hasTethering, {{88, 88}}},
    {&IKXHostConfig::hasPanorama, {{91, 91}}},
    {&IKXHostConfig::hasHDR, {{92, 92}}},
    {&IKXHostConfig::hasFocusStack, {{93, 93}}},
    {&IKXHostConfig::hasPrint, {{96, 96}}},
    {&IKXHostConfig::hasLayers, {{86, 86}, {278, 278}, {304, 306}}},
    {&IKXHostConfig::hasLayerFromFile, {{300, 300}}},
    {&IKXHostConfig::hasColorFillLayers, {{301, 302}}},
    {&IKXHostConfig::hasTextLayers, {{303, 303}}},
    {&IKXHostConfig::hasLayerMerge, {{307, 309}}},
    {&IKXHostConfig::hasLayerAlign, {{310, 310}}},
    {&IKXHostConfig::hasUndoDelete, {{100, 101}}},
    {&IKXHostConfig::hasSoftProofing, {{134, 134}, {137, 138}, {182, 183}}},
    {&IKXHostConfig::hasPresetBrowserViews, {{177, 181}}},
    {&IKXHostConfig::hasAutoAdvance, {{204, 204}}},
    {&IKXHostConfig::hasMaskMenu, {{290, 296}}},
    {&IKXHostConfig::hasQuickViewBrowser, {{280, 280}, {282, 282}}},
    {&IKXHostConfig::hasDualMode, {{249, 250}}},
    {&IKXHostConfig::hasPropertiesPanel, {{279, 279}}},
    {&IKXHostConfig::hasCloudSync, {{248, 248}}},
    {&IKXHostConfig::hasDevelopReset, {{223, 223}}},
    {&IKXHostConfig::hasEffectsReset, {{224, 224}}},
    {&IKXHostConfig::hasFacetta, {{226, 226}}},
    {&IKXHostConfig::hasRetouchReset, {{227, 227}}},
    {&IKXHostConfig::hasLocalAdjustmentReset, {{228, 228}}},
    {&IKXHostConfig::hasLiquifyReset, {{229, 229}}},
    {&IKXHostConfig::hasCopyPasteSettings, {{233, 235}}},
    {&IKXHostConfig::hasSyncSettings, {{236, 237}}},
    {&IKXHostConfig::hasVersions, {{238, 238}}},
    {&IKXHostConfig::hasPresetManagement, {{239, 245}}},
    {&IKXHostConfig::hasSaveSettings, {{246, 246}}},
    {&IKXHostConfig::hasSnapshots, {{247, 247}}},
};

// Adds every key of the range, both ends included: {82, 84} inserts the keys 82, 83 and 84. The
// set absorbs a key that another rule has already added.
void insertRange(QSet<Vyn::ShortcutKey>& keys, KeyRange range)
{
    // The loop counts in int because an enum has no increment of its own; each number is cast back
    // to a key.
    for (int key = range.first; key <= range.last; ++key)
        keys.insert(Vyn::ShortcutKey(key));
}

// Reads back the key that attachShortcutKey stored on an object. An object without the property
// gives UNDEFINED, which callers treat as having no key.
Vyn::ShortcutKey tagOf(const QObject* object)
{
    // The key is stored as an int, which keeps the property readable with toInt and independent of
    // any registration of the enum as a meta type.
    const QVariant tag = object->property(kShortcutManagerShortcutKeyProperty);
    return tag.isValid() ? Vyn::ShortcutKey(tag.toInt()) : Vyn::UNDEFINED;
}

// Differs from comparing tagOf with UNDEFINED: an object on which UNDEFINED itself was stored does
// have a tag. attachShortcutKeys relies on this to leave objects alone that were tagged before.
bool hasTag(const QObject* object)
{
    return object->property(kShortcutManagerShortcutKeyProperty).isValid();
}

// Files an object under a key unless that very pair is already there. Registering the same menu
// twice therefore doesn't make its actions receive, or report, a change twice. The maps hold plain
// pointers, so an object has to be unregistered before it is deleted.
template <class Object>
void insertOnce(QMultiMap<Vyn::ShortcutKey, Object*>& map, Vyn::ShortcutKey key, Object* object)
{
    // The test covers key and object together, so one object can still be filed under two
    // different keys. The found position is a hint that puts the new object in front of the others
    // of its key; if the key is new, the hint is the end of the map and the entry is still sorted
    // into its place.
    if (!map.contains(key, object))
        map.insert(map.constFind(key), key, object);
}

/// Gives every object of the key the sequence, and tells the listeners of each change.
template <class Object, class Get, class Set, class Skip>
void updateObjects(const QMultiMap<Vyn::ShortcutKey, Object*>& map, Vyn::ShortcutKey key, const QKeySequence& sequence,
                   Get get, Set set, Skip skip,
                   const std::function<void(const QKeySequence&, const QKeySequence&)>& notify)
{
    // The entries of one key lie next to each other in a QMultiMap, so the walk starts at the
    // first and stops when the key changes. The set and notify calls run while the iterator is in
    // use, so they must not remove the visited entry from this map.
    for (auto entry = map.constFind(key); entry != map.cend() && entry.key() == key; ++entry) {
        Object* object = entry.value();
        // Lets a caller exempt single objects, which then keep their sequence and cause no
        // notification. updateRegisteredButtons is the one that makes use of it.
        if (skip(object))
            continue;
        // The old sequence has to be fetched before set replaces it, because the listeners are
        // told both.
        const QKeySequence present = get(object);
        // Objects that already have the sequence cause no notification. With two actions on Ctrl+K
        // and Ctrl+L and the new sequence Ctrl+L, the first is changed and reported once and the
        // second is passed over.
        if (present == sequence)
            continue;
        set(object, sequence);
        // Sent once per changed object and after the change, so a listener that looks at the
        // object already finds the new sequence.
        notify(present, sequence);
    }
}

} // namespace

// The name of the dynamic property that holds an object's key as an int. The attachShortcutKey
// overloads write it, and tagOf and hasTag read it.
const char* const kShortcutManagerShortcutKeyProperty = "ShortcutManagerShortcutKey";
// A button that holds a non-empty sequence under this name is left out when
// updateRegisteredButtons spreads a new sequence.
const char* const kToolButtonKeySequenceProperty = "ToolButtonKeySequence";

KXShortcutManager* KXShortcutManager::sInstance = nullptr;

// Loads the texts straight away, so commandText and attachShortcutKey have their tables as soon as
// a manager exists. The presets remain unset until initialize is called.
KXShortcutManager::KXShortcutManager(QObject* parent)
    : QObject(parent)
{
    loadCommandText();
}

KXShortcutManager::~KXShortcutManager() = default;

// Creates the shared manager on first use, without a parent, so no QObject parent will delete it.
// The check and the creation take no lock, so the first call should be made before other threads
// could call it too. Since the constructor loads the command texts, translators need to be
// installed before this first call.
KXShortcutManager* KXShortcutManager::instance()
{
    if (!sInstance)
        sInstance = new KXShortcutManager(nullptr);
    return sInstance;
}

// Gives an empty string for a key that is in neither text table. hasCommandText tells such a key
// apart from one whose text is empty.
QString KXShortcutManager::commandText(const Vyn::ShortcutKey& key)
{
    return sCommandTextMap.value(key);
}

bool KXShortcutManager::hasCommandText(const Vyn::ShortcutKey& key)
{
    return sCommandTextMap.contains(key);
}

// Builds the text map and the list of its values, once for the whole process. A language change
// after that does not reach these texts, because a filled map ends the method at once.
void KXShortcutManager::loadCommandText()
{
    if (!sCommandTextMap.isEmpty())
        return;
    // Makes the enum known to Qt's meta type system by name, so that it can travel in queued
    // signal arguments and in a QVariant.
    qRegisterMetaType<Vyn::ShortcutKey>("Vyn::ShortcutKey");
    // Everything is collected in a local map first, so the shared one goes from empty to complete
    // in a single assignment.
    QMap<Vyn::ShortcutKey, QString> map;
    for (const OwnText& own : kOwnTexts)
        map.insert(own.key, tr(own.source));
    // Runs after the texts of kOwnTexts. Inserting into a QMap replaces an earlier value, so for a
    // key in both tables the menu text would win.
    for (const MenuCopy& copy : kMenuCopies)
        map.insert(copy.key, *copy.text);
        // The window's maximise item is called zoom on the Mac; elsewhere, Linux included, it keeps the Windows name.
#ifdef Q_OS_MACOS
    map.insert(Vyn::WindowMenuMaximize, KXMenuText::kWindowMenuZoom);
#else
    map.insert(Vyn::WindowMenuMaximize, KXMenuText::kWindowMenuMaximize);
#endif
    // Has to come before the list is built, since the list is read from the shared map.
    sCommandTextMap = map;
    QList<QString> list;
    list.reserve(sCommandTextMap.size());
    // as_const keeps the loop from detaching the implicitly shared map. Texts that occur under
    // several keys are appended several times, and attachShortcutKey depends on those repeats.
    for (const QString& text : std::as_const(sCommandTextMap))
        list.append(text);
    sCommandTextList = list;
}

// Copies the factory table into a sorted map, with the Mac sequence first in the pair and the
// other one second. The copy is made afresh at each call. Were a key listed in two rows, the later
// row would replace the earlier.
std::map<Vyn::ShortcutKey, std::pair<QKeySequence, QKeySequence>> KXShortcutManager::defaultKeyMap()
{
    std::map<Vyn::ShortcutKey, std::pair<QKeySequence, QKeySequence>> map;
    for (const DefaultEntry& entry : kDefaultKeyMap)
        map[entry.key] = {entry.mac, entry.other};
    return map;
}

// Tells whether a sequence belongs to the fixed set that is kept from being assigned freely. The
// answer depends on the factory constants and not on the current preset, so a sequence stays
// reserved even after its command has been moved to another one.
bool KXShortcutManager::isReserved(const QKeySequence& sequence)
{
    // Built by the lambda on the first call and kept from then on. Waiting until then also means
    // that the sequences it copies are not read during static initialisation.
    static const QList<QKeySequence> reserved = [] {
        // Not limited to sequences of the factory key map: kTogglePane1, for instance, has no row
        // there. Escape and Space are listed as bare keys, so a combination such as Ctrl+Space is
        // not covered by them.
        QList<QKeySequence> list = {
            KXKeySequence::kModuleBrowse,
            KXKeySequence::kViewModeThumbnail,
            KXKeySequence::kZoomInPlus,
            KXKeySequence::kZoomInEqual,
            KXKeySequence::kZoomOut,
            KXKeySequence::kTogglePane1,
            KXKeySequence::kTogglePane2,
            KXKeySequence::kTogglePane3,
            KXKeySequence::kTogglePane4,
            KXKeySequence::kTogglePane5,
            KXKeySequence::kTogglePane6,
            KXKeySequence::kTogglePane7,
            KXKeySequence::kTogglePane8,
            KXKeySequence::kTogglePane9,
            KXKeySequence::kTogglePanelLeft,
            KXKeySequence::kTogglePanelRight,
            KXKeySequence::kTogglePanelLeftAndRight,
            KXKeySequence::kShowProperties,
            KXKeySequence::kCut,
            KXKeySequence::kCopy,
            KXKeySequence::kPaste,
            KXKeySequence::kUndo,
            KXKeySequence::kRedo,
            KXKeySequence::kDelete,
            KXKeySequence::kDeleteBackspace,
            KXKeySequence::kShowDebugDialog,
            KXKeySequence::kPrint,
            KXKeySequence::kExit,
            KXKeySequence::kPreferences,
            KXKeySequence::kPreviewShowToggle,
            QKeySequence(Qt::Key_Escape),
            QKeySequence(Qt::Key_Space),
        };
        // Minimising has a sequence in the factory table on the Mac alone, so on other platforms
        // this one stays free.
        if (KXQtSysInfo::isMacPlatform())
            list.append(KXKeySequence::kMinimizeMacPlatform);
        return list;
    }();
    // Compares whole sequences. One that merely begins with a reserved key press does not match.
    return reserved.contains(sequence);
}

// Connects the manager to its settings, styles and host, then brings the presets up. The order
// matters: the host decides which keys the default preset may hold, the default preset serves as
// the starting point for the current one, and the stored style is loaded last over it. The styles
// manager may be null, in which case no stored style can be read and the default preset stays in
// use.
int KXShortcutManager::initialize(IKXShortcutSettings* settings, IKXStylesMgr* stylesMgr, IKXHostConfig* hostConfig)
{
    // The three pointers are stored before anything else because initDefaultPreset and switchStyle
    // read them as members. They are not deleted here, so they have to outlive their use by the
    // manager.
    mSettings = settings;
    mStylesMgr = stylesMgr;
    mHostConfig = hostConfig;
    KXStyleMgrSetupInfo info;
    info.name = "shortcuts";
    info.displayName = "Shortcuts";
    info.identifier = kShortcutStylesSettingsID;
    info.flag1 = false;
    info.flag2 = true;
    info.flag3 = true;
    // The delegate is the shared instance and not this object, so initialize is meant to be called
    // on what instance returns.
    if (mStylesMgr)
        mStylesMgr->registerDelegate(instance(), info);
    // Needs mHostConfig to filter the keys and mStylesMgr to read the stored factory style.
    initDefaultPreset();
    // Gives the manager a working preset in case the stored style cannot be read below.
    mCurrentPreset = mDefaultPreset;
    // If the settings hold no style ID, this call already switches to the default style and stores
    // its ID. The forced switch below then loads that style a second time.
    const QString styleID = currentStyleID();
    // Forced, because the wanted ID normally equals the stored one and an unforced switch would
    // return without loading anything.
    if (!styleID.isEmpty())
        switchStyle(styleID, true);
    // Comes last, so whoever reacts to it finds the current style loaded.
    if (mStylesMgr)
        mStylesMgr->stylesChanged();
    return kKXNoError;
}

// Fills the menu and keeps it for later rebuilding. A non-zero status from the build is handed
// back, and the menu is then neither connected nor remembered. Call it once for a menu, since a
// second call would connect the slots again and each choice would be handled twice.
int KXShortcutManager::initStylesMenu(QMenu* menu)
{
    if (const int status = mStylesMgr->buildStylesMenu(menu))
        return status;
    connect(menu, &QMenu::aboutToShow, this, &KXShortcutManager::onAboutToShowStylesMenu);
    connect(menu, &QMenu::triggered, this, &KXShortcutManager::onTriggeredStylesMenu);
    mStylesMenu = menu;
    return kKXNoError;
}

// Passes the widget on without testing mStylesMgr, as do doSaveStyle and the style menu methods,
// so initialize must have been given a styles manager first.
void KXShortcutManager::setParentWidget(QWidget* parent)
{
    mStylesMgr->setParentWidget(parent);
}

void KXShortcutManager::doSaveStyle()
{
    mStylesMgr->saveStyle();
}

// Read straight from the settings, with no copy held here. Both this and the setter need the
// settings passed to initialize to be non-null.
bool KXShortcutManager::shortcutExpandAll()
{
    return mSettings->shortcutExpandAll();
}

void KXShortcutManager::setShorcutExpandAll(bool expandAll)
{
    mSettings->setShortcutExpandAll(expandAll);
}

// Builds the menu again each time it is about to open, so that its entries follow the styles as
// they are at that moment. Nothing happens while no menu is set.
void KXShortcutManager::onAboutToShowStylesMenu()
{
    if (mStylesMenu)
        mStylesMgr->buildStylesMenu(mStylesMenu);
}

// The action's data decides what happens. Three command IDs are tested first, and whatever matches
// none of them is taken as the ID of a style to load.
void KXShortcutManager::onTriggeredStylesMenu(QAction* inAction)
{
    // Has to match what the styles manager put into the actions when it built the menu; the
    // visible text plays no part.
    const QString id = inAction->data().toString();
    if (mStylesMgr->isThirdStyleAction(id))
        mStylesMgr->runThirdStyleAction();
    else if (mStylesMgr->isSaveStyleAction(id))
        mStylesMgr->saveStyle();
    else if (mStylesMgr->isSecondStyleAction(id))
        mStylesMgr->runSecondStyleAction();
    else
        switchStyle(id, true);
}

// Not a plain getter: with no ID in the settings it switches to the default style, which stores
// that ID and, if the record can be read, replaces the current preset. Without settings the switch
// does nothing and the default ID is returned alone.
QString KXShortcutManager::currentStyleID()
{
    if (mSettings) {
        const QString stored = mSettings->shortcutStyleID();
        if (!stored.isEmpty())
            return stored;
    }
    const QString styleID = defaultStyleID();
    // Need not be forced. The stored ID is empty at this point and so differs from the default
    // one, which lets the switch go ahead.
    switchStyle(styleID, false);
    return styleID;
}

// Unforced, so setting the ID that the settings already hold does nothing. Choosing the same style
// from the menu, by contrast, loads it again.
void KXShortcutManager::setCurrentStyleID(const QString& styleID)
{
    switchStyle(styleID, false);
}

// Reports kKXErrNotFound when there is no styles manager or no record store, and otherwise the
// store's own status. A result of kKXNoError therefore also proves that both exist, and callers
// use them afterwards without another test.
int KXShortcutManager::readStyle(const QString& styleID, KXShortcutStyleRecord& style) const
{
    IKXShortcutStyleRecords* const records = IKXShortcutStyleRecords::instance();
    if (!mStylesMgr || !records)
        return kKXErrNotFound;
    return records->readStyle(*mStylesMgr, styleID, style);
}

// Makes the style with this ID the current preset and moves all registered objects over to it.
// With force false, an ID that is already stored ends the call at once; with force true, the
// record is read again, as is needed at startup. Without settings nothing is done in either case.
void KXShortcutManager::switchStyle(const QString& styleID, bool force)
{
    if (!mSettings || (!force && mSettings->shortcutStyleID() == styleID))
        return;
    // A copy is needed because mCurrentPreset is overwritten below, while
    // updateRegisteredKeySequences must still know which keys the old style had.
    const KXShortcutPreset oldPreset = mCurrentPreset;
    mSettings->setShortcutStyleID(styleID);
    KXShortcutStyleRecord style;
    // If the record cannot be read, the present preset stays in use, no signal is sent and the
    // registered objects keep their sequences.
    if (readStyle(styleID, style) != kKXNoError)
        return;
    KXShortcutPreset preset;
    // The name, ID and factory mark are set separately from the style's record, after its data has
    // been loaded into the preset.
    preset.loadWithData(style.data.get());
    preset.setStyleID(styleID);
    preset.setName(style.name);
    preset.setFactory(style.factory);
    mCurrentPreset = preset;
    // Sent when the new preset is in place but before the registered objects change. A receiver
    // that asks this manager gets the new sequences, while the actions and buttons themselves
    // still show the old ones.
    emit shortcutStyleChanged(styleID, preset.name(), true);
    // Holds when the preset counts as changed right after loading. Its data is then written back
    // to the same record, so the stored form matches what was loaded.
    if (preset.modified()) {
        CFDataRef data = nullptr;
        if (preset.createData(true, data) == kKXNoError) {
            // Both pointers are known to be valid here, because readStyle succeeded above.
            IKXShortcutStyleRecords::instance()->updateStyle(*mStylesMgr, style, data);
            preset.setModified(false);
            // mCurrentPreset is a separate copy made before the write, so its mark has to be
            // cleared as well.
            mCurrentPreset.setModified(false);
        }
        // Takes over the data reference and lets it go at the end of this block. It stands after
        // updateStyle so that the data is still alive while the record is being written.
        const CFDataPtr released = KXAdoptC(data);
    }
    // The last step, since it reads the new sequences from mCurrentPreset and clears those of the
    // old preset.
    updateRegisteredKeySequences(oldPreset);
}

// Returns the preset's status and puts the data into the argument. The reference belongs to the
// caller, which is why saveCurrentStyle wraps it at once.
int KXShortcutManager::createCurrentStyleData(CFDataRef& data)
{
    return mCurrentPreset.createData(false, data);
}

// Compares the key maps alone. Two styles with different names or IDs are equal here if their keys
// have the same sequences.
bool KXShortcutManager::isEqualWithCurrent(CFDataRef data)
{
    KXShortcutPreset preset;
    preset.loadWithData(data);
    return preset.isShortcutKeyMapsEqual(mCurrentPreset.shortcutKeyMap());
}

// Only sends the signal, so that views can show another name or mark. Neither the current preset
// nor the stored record changes.
void KXShortcutManager::updateStyleText(const QString& styleID, const QString& name, bool modified)
{
    emit shortcutStyleChanged(styleID, name, modified);
}

QString KXShortcutManager::defaultStyleID()
{
    return QString::fromLatin1(kDefaultStyleID);
}

// Writes the current preset into its record. Factory presets and invalid ones are left out, so a
// change made while a factory style is current is not written by this method. There are two
// results to tell apart: that of making the data and that of storing it.
void KXShortcutManager::saveCurrentStyle()
{
    IKXShortcutStyleRecords* const records = IKXShortcutStyleRecords::instance();
    if (!mCurrentPreset.isValid() || mCurrentPreset.factory() || !mStylesMgr || !records)
        return;
    // The data is made once the style's record is in hand, and put into that same record.
    std::optional<int> made;
    // The lambda works on local variables by reference, so it is valid only while saveStyle is
    // running. It returns the status of making the data, which lets the record store see a failure
    // before it writes.
    const int saved = records->saveStyle(*mStylesMgr, mCurrentPreset.styleID(), [&](CFDataPtr& data) {
        CFDataRef created = nullptr;
        made = createCurrentStyleData(created);
        // The raw reference is handed to the owning pointer at once, before the status is
        // returned, so it has an owner on the failure path too.
        data = KXAdoptC(created);
        return *made;
    });
    // Empty means that the lambda was never run, so no data was made and there is nothing to
    // report about it.
    if (!made)
        return;
    // Making the data failed. The error is logged unless it is a cancellation, and the styles are
    // not announced as changed.
    if (*made != kKXNoError) {
        if (*made != kKXErrCancelled)
            KX_LOGGED(*made);
        return;
    }
    // Reached when the data was made but storing it may have failed. A cancellation is again not
    // logged. The announcement below follows in each of these cases.
    if (saved != kKXNoError && saved != kKXErrCancelled)
        KX_LOGGED(saved);
    mStylesMgr->stylesChanged();
}

// Gives one key a new sequence, saves the style and updates the objects of that key. Neither
// reserved sequences nor a clash with another key is tested here, so a caller that cares has to
// ask isReserved and search the preset beforehand.
void KXShortcutManager::setKeySequence(Vyn::ShortcutKey key, const QKeySequence& sequence)
{
    // Saves a write to the store and a round of notifications when nothing would change.
    if (mCurrentPreset.value(key) == sequence)
        return;
    // Has to come before the save, because saveCurrentStyle makes its data from mCurrentPreset.
    mCurrentPreset.setKeySequence(key, sequence);
    saveCurrentStyle();
    updateKey(key, sequence);
}

// Called from updateObjects for each changed object. Listeners learn the two sequences but not the
// key, and run in the middle of the walk over mListeners, so they should not add or remove
// listeners from within the call.
void KXShortcutManager::notifyListeners(const QKeySequence& oldSequence, const QKeySequence& newSequence)
{
    for (IKXShortcutManagerListener* listener : std::as_const(mListeners))
        listener->shortcutChanged(oldSequence, newSequence);
}

// Empty until a host configuration has been set.
QString KXShortcutManager::productName() const
{
    return mHostConfig ? mHostConfig->productName() : QString();
}

// The set is shared by all calls and built on the first one that finds a host. Before that it
// stays empty, each key counts as unsupported and the next call tries again. Once filled it is
// kept, so a different host passed to initialize later does not alter the answers.
bool KXShortcutManager::isShortcutKeySupported(const Vyn::ShortcutKey& key)
{
    static QSet<Vyn::ShortcutKey> supported;
    if (supported.isEmpty())
        initSupportedShortcutKeys(supported);
    return supported.contains(key);
}

// Applies the rule table and then the cases that a single query cannot express. The special cases
// either need two answers at once, choose between two keys or take a key away again.
void KXShortcutManager::initSupportedShortcutKeys(QSet<Vyn::ShortcutKey>& keys)
{
    // Without a host configuration nothing is known yet, and the set stays empty to be filled later.
    if (!mHostConfig)
        return;
    const IKXHostConfig& host = *mHostConfig;
    for (const SupportRule& rule : kSupportRules) {
        // A null query stands for an unconditional rule. It is tested first, since calling through
        // a null member pointer is undefined.
        if (rule.query && !(host.*rule.query)())
            continue;
        for (const KeyRange range : rule.keys)
            insertRange(keys, range);
    }
    // Takes two answers: a product may have layers and still not show them as a module, and then
    // the key is left out.
    if (host.hasLayers() && !host.hidesLayersModule())
        keys.insert(Vyn::ModuleLayers);
    // Both answers are needed here as well. The overlay key goes together with the healing brush
    // and is not added on its own.
    if (host.hasRetouchTools() && host.hasHealingBrush()) {
        keys.insert(Vyn::ToolHealingBrush);
        keys.insert(Vyn::HealOverlayToggle);
    }
    // Both keys open a single photo; the host gets one or the other, depending on whether it is
    // the resize product.
    if (host.hasSinglePhotoOpen())
        keys.insert(host.isResizeProduct() ? Vyn::FileMenuResizeSinglePhoto : Vyn::FileMenuEditSinglePhoto);
    if (!host.isResizeProduct()) {
        keys.insert(Vyn::PhotoMenuRotate90DegreesCW);
        keys.insert(Vyn::PhotoMenuRotate90DegreesCCW);
    }
    // Stands at the end on purpose. A range in the table may have admitted this key, and removing
    // it any earlier could let a later insertion bring it back.
    if (host.hidesTetheredShooting())
        keys.remove(Vyn::WindowMenuTetheredShooting);
}

// Keeps the factory entries whose keys the host supports. With no host set, none is supported and
// the map stays empty, so the host must be known before the default preset is built.
void KXShortcutManager::loadSupportedDefaultShortcutKeyMap(KXShortcutPreset::KeyMap& map)
{
    for (const auto& [key, pair] : defaultKeyMap()) {
        if (isShortcutKeySupported(key))
            map.insert(key, pair);
    }
}

// Builds the default preset from the tables and then brings the stored factory style into line
// with it. If the stored one equals the built one, it is taken over; if not, its record is
// overwritten with the built data. A changed factory table, or a host that supports other keys,
// therefore reaches the stored style at the next start.
void KXShortcutManager::initDefaultPreset()
{
    KXShortcutPreset::KeyMap map;
    loadSupportedDefaultShortcutKeyMap(map);
    const QString name = tr("Default");
    mDefaultPreset = KXShortcutPreset(name, map);
    mDefaultPreset.setFactory(true);
    mDefaultPreset.setStyleID(defaultStyleID());
    KXShortcutStyleRecord style;
    // Without a readable record the preset built above is used as it is, and no record is created
    // here.
    if (readStyle(defaultStyleID(), style) != kKXNoError)
        return;
    KXShortcutPreset stored;
    stored.loadWithData(style.data.get());
    stored.setStyleID(defaultStyleID());
    // The record may hold the plain English name, which is swapped for the translated one, the
    // same name the built preset has. Any other name is kept.
    stored.setName(style.name == QLatin1String("Default") ? name : style.name);
    stored.setFactory(style.factory);
    if (stored == mDefaultPreset) {
        mDefaultPreset = stored;
        return;
    }
    CFDataRef data = nullptr;
    if (mDefaultPreset.createData(true, data) == kKXNoError) {
        // Takes ownership before the data is used and holds it to the end of the block, which
        // covers the updateStyle call.
        const CFDataPtr held = KXAdoptC(data);
        IKXShortcutStyleRecords::instance()->updateStyle(*mStylesMgr, style, held.get());
    }
}

// Stores the key on the button and returns the button, so the call can wrap an expression that
// creates it. This only tags: the sequence is set, and later changes arrive, after registerButton.
QAbstractButton* KXShortcutManager::attachShortcutKey(QAbstractButton* button, Vyn::ShortcutKey key)
{
    button->setProperty(kShortcutManagerShortcutKeyProperty, int(key));
    return button;
}

// Works like the button overload. A shortcut that already has a sequence is matched by that
// sequence when registered, so the tag counts for one created without any.
QShortcut* KXShortcutManager::attachShortcutKey(QShortcut* shortcut, Vyn::ShortcutKey key)
{
    shortcut->setProperty(kShortcutManagerShortcutKeyProperty, int(key));
    return shortcut;
}

// With a real key the action is simply tagged. With UNDEFINED the key is looked up by the action's
// text, which works only if exactly one command has that text; otherwise the action is returned
// untagged and registerAction will pass it over.
QAction* KXShortcutManager::attachShortcutKey(QAction* action, Vyn::ShortcutKey key)
{
    if (key != Vyn::UNDEFINED) {
        action->setProperty(kShortcutManagerShortcutKeyProperty, int(key));
        return action;
    }
    const QString text = action->text();
    // The comparison is exact, so case, trailing dots and mnemonic ampersands all have to agree
    // with the loaded text.
    const qsizetype first = sCommandTextList.indexOf(text);
    // A negative index means that the text is unknown, and two different indexes mean that it is
    // shared. "Quick Mask AI", for example, is the text of ToolAIQuickMask and of
    // ToolSegmentAnythingMask, so the first and last positions differ and no key is guessed.
    if (first < 0 || first != sCommandTextList.lastIndexOf(text))
        return action;
    // Cannot miss at this point, because the list was filled from the values of this same map.
    const Vyn::ShortcutKey found = sCommandTextMap.key(text, Vyn::UNDEFINED);
    action->setProperty(kShortcutManagerShortcutKeyProperty, int(found));
    return action;
}

// Tags actions that have no key yet. The action's shortcut is the first clue, and its text is used
// when there is no shortcut. Since the shortcut is looked up in the default preset, this has to
// run after initialize and while the actions still have their factory sequences.
void KXShortcutManager::attachShortcutKeys(const QList<QAction*>& actions)
{
    for (QAction* action : actions) {
        // Null entries are allowed. A tag that is already there, set by hand for instance, is not
        // replaced.
        if (!action || hasTag(action))
            continue;
        // Passing UNDEFINED asks attachShortcutKey to search by text.
        if (action->shortcut().isEmpty()) {
            attachShortcutKey(action, Vyn::UNDEFINED);
            continue;
        }
        const Vyn::ShortcutKey key = instance()->defaultPreset().key(action->shortcut());
        // An action whose sequence is not in the default preset stays untagged; its text is not
        // tried in that case.
        if (key != Vyn::UNDEFINED)
            action->setProperty(kShortcutManagerShortcutKeyProperty, int(key));
    }
}

// findChildren searches the whole tree below the menu, so submenus at any depth are found. A
// submenu that was added through its action but has another QObject parent is not among them.
QList<QMenu*> KXShortcutManager::getChildMenus(QMenu* menu)
{
    return menu->findChildren<QMenu*>();
}

// The menu itself comes first, followed by its descendants. The pointer must not be null.
QList<QMenu*> KXShortcutManager::getMenus(QMenu* menu)
{
    QList<QMenu*> menus {menu};
    menus += getChildMenus(menu);
    return menus;
}

// Goes through the menu and its submenus. Actions have to be tagged beforehand, since untagged
// ones such as separators are skipped. Actions added to the menu later need a registration of
// their own.
void KXShortcutManager::registerMenu(QMenu* menu)
{
    for (QMenu* each : getMenus(menu)) {
        for (QAction* action : each->actions())
            registerAction(action);
    }
}

void KXShortcutManager::unregisterMenu(QMenu* menu)
{
    for (QMenu* each : getMenus(menu)) {
        for (QAction* action : each->actions())
            unregisterAction(action);
    }
}

// Gives a tagged action the current sequence of its key and files it for later changes. The
// sequence it had before is overwritten, and the listeners are not told, as this is a first
// setting and not a change of the key.
void KXShortcutManager::registerAction(QAction* action)
{
    // The second test is for an action on which UNDEFINED itself was stored as the key.
    if (!hasTag(action) || tagOf(action) == Vyn::UNDEFINED)
        return;
    const Vyn::ShortcutKey key = tagOf(action);
    action->setShortcut(mCurrentPreset.value(key));
    insertOnce(mRegisteredActions, key, action);
}

// The tag must be the same as at registration, because it is the key under which the entry is
// sought. An untagged action is looked up under UNDEFINED, where registerAction files nothing. The
// action keeps the sequence it has.
void KXShortcutManager::unregisterAction(QAction* action)
{
    mRegisteredActions.remove(tagOf(action), action);
}

// A button's own sequence takes precedence over its tag. If the default preset maps that sequence
// to ToolCrop, the button is filed under ToolCrop and receives whatever sequence the current style
// gives that command. The tag is used when the button has no sequence.
void KXShortcutManager::registerButton(QAbstractButton* button)
{
    if (!button)
        return;
    const QKeySequence own = button->shortcut();
    const Vyn::ShortcutKey key = own.isEmpty() ? tagOf(button) : mDefaultPreset.key(own);
    // Neither a known sequence nor a tag was found, so the button keeps what it has and is not
    // tracked.
    if (key == Vyn::UNDEFINED)
        return;
    button->setShortcut(mCurrentPreset.value(key));
    insertOnce(mRegisteredButtons, key, button);
}

// Looks for the key in the current preset, not the default one, because registration and later
// updates have set the button's sequence from the current preset. If that gives no key, the tag is
// used. The button's sequence itself is not cleared.
void KXShortcutManager::unregisterButton(QAbstractButton* button)
{
    if (!button)
        return;
    const QKeySequence own = button->shortcut();
    const Vyn::ShortcutKey inPreset = own.isEmpty() ? Vyn::UNDEFINED : mCurrentPreset.key(own);
    mRegisteredButtons.remove(inPreset != Vyn::UNDEFINED ? inPreset : tagOf(button), button);
}

// Null entries do no harm here or in the matching unregister method, since the single-button
// methods return on null.
void KXShortcutManager::registerButtons(const QList<QAbstractButton*>& buttons)
{
    for (QAbstractButton* button : buttons)
        registerButton(button);
}

void KXShortcutManager::unregisterButtons(const QList<QAbstractButton*>& buttons)
{
    for (QAbstractButton* button : buttons)
        unregisterButton(button);
}

// Follows the same rule as registerButton: an existing sequence is translated to a key through the
// default preset, and the tag is used if there is no sequence. The sequence from the current
// preset is then set before the shortcut is filed.
void KXShortcutManager::registerShortcut(QShortcut* shortcut)
{
    if (!shortcut)
        return;
    const QKeySequence own = shortcut->key();
    const Vyn::ShortcutKey key = own.isEmpty() ? tagOf(shortcut) : mDefaultPreset.key(own);
    if (key == Vyn::UNDEFINED)
        return;
    shortcut->setKey(mCurrentPreset.value(key));
    insertOnce(mRegisteredShortcuts, key, shortcut);
}

// Mirrors unregisterButton, with the current preset searched first and the tag as the fallback for
// an empty or unknown sequence.
void KXShortcutManager::unregisterShortcut(QShortcut* shortcut)
{
    if (!shortcut)
        return;
    const QKeySequence own = shortcut->key();
    const Vyn::ShortcutKey inPreset = own.isEmpty() ? Vyn::UNDEFINED : mCurrentPreset.key(own);
    mRegisteredShortcuts.remove(inPreset != Vyn::UNDEFINED ? inPreset : tagOf(shortcut), shortcut);
}

void KXShortcutManager::registerShortcuts(const QList<QShortcut*>& shortcuts)
{
    for (QShortcut* shortcut : shortcuts)
        registerShortcut(shortcut);
}

void KXShortcutManager::unregisterShortcuts(const QList<QShortcut*>& shortcuts)
{
    for (QShortcut* shortcut : shortcuts)
        unregisterShortcut(shortcut);
}

// Supplies updateObjects with the getter and setter for actions. The skip function always answers
// false, so no action is exempt.
void KXShortcutManager::updateRegisteredMenuActions(Vyn::ShortcutKey key, const QKeySequence& sequence)
{
    updateObjects(
        mRegisteredActions, key, sequence, [](QAction* action) { return action->shortcut(); },
        [](QAction* action, const QKeySequence& next) { action->setShortcut(next); }, [](QAction*) { return false; },
        [this](const QKeySequence& a, const QKeySequence& b) { notifyListeners(a, b); });
}

void KXShortcutManager::updateRegisteredShortcuts(Vyn::ShortcutKey key, const QKeySequence& sequence)
{
    updateObjects(
        mRegisteredShortcuts, key, sequence, [](QShortcut* shortcut) { return shortcut->key(); },
        [](QShortcut* shortcut, const QKeySequence& next) { shortcut->setKey(next); }, [](QShortcut*) { return false; },
        [this](const QKeySequence& a, const QKeySequence& b) { notifyListeners(a, b); });
}

// Differs from the versions for actions and shortcuts in its skip function, which exempts some
// buttons from the update.
void KXShortcutManager::updateRegisteredButtons(Vyn::ShortcutKey key, const QKeySequence& sequence)
{
    updateObjects(
        mRegisteredButtons, key, sequence, [](QAbstractButton* button) { return button->shortcut(); },
        [](QAbstractButton* button, const QKeySequence& next) { button->setShortcut(next); },
        [](QAbstractButton* button) {
            // A button without this property yields an invalid variant, whose value is an empty
            // sequence, so it is updated like any other.
            return !button->property(kToolButtonKeySequenceProperty).value<QKeySequence>().isEmpty();
        },
        [this](const QKeySequence& a, const QKeySequence& b) { notifyListeners(a, b); });
}

// Reaches all three kinds of objects that share a key. Listeners are told once per changed object,
// so a command with one action and one button produces two notifications.
void KXShortcutManager::updateKey(Vyn::ShortcutKey key, const QKeySequence& sequence)
{
    updateRegisteredMenuActions(key, sequence);
    updateRegisteredShortcuts(key, sequence);
    updateRegisteredButtons(key, sequence);
}

// Clears the old style completely before setting the new one, so that no sequence sits on two
// commands for a moment. If F1 and F2 change places between two commands, both are emptied first
// and then filled. Keys that the new style lacks stay empty. An object with the same sequence in
// both styles is still reported twice, once when cleared and once when set again.
void KXShortcutManager::updateRegisteredKeySequences(const KXShortcutPreset& oldPreset)
{
    // An invalid preset, which could stand for the time before any style was loaded, has nothing
    // to clear.
    if (oldPreset.isValid()) {
        for (const Vyn::ShortcutKey key : oldPreset.keys())
            updateKey(key, KXKeySequence::kUndefinedKeySequence);
    }
    if (mCurrentPreset.isValid()) {
        for (const Vyn::ShortcutKey key : mCurrentPreset.keys())
            updateKey(key, mCurrentPreset.value(key));
    }
}

// Collects the current sequences for a list of keys, for use by the group methods below.
// Unsupported keys are dropped, whereas supported ones without a sequence appear with an empty
// one, so the caller can still list them.
QMap<Vyn::ShortcutKey, QKeySequence> KXShortcutManager::getShortcutsMap(const QList<Vyn::ShortcutKey>& keys) const
{
    QMap<Vyn::ShortcutKey, QKeySequence> map;
    for (const Vyn::ShortcutKey key : keys) {
        // The cast is needed because isShortcutKeySupported is not declared const. What it may
        // fill is its own static set, not a member of this object.
        if (!const_cast<KXShortcutManager*>(this)->isShortcutKeySupported(key))
            continue;
        map.insert(key, mCurrentPreset.containsKey(key) ? mCurrentPreset.value(key) : QKeySequence());
    }
    return map;
}

namespace {

// Expands ranges into a list in the order they are given, both ends included: {1, 2} and {5, 5}
// yield the keys 1, 2 and 5. The numbers are enum values, so they have to follow changes of the
// enum just like those in kSupportRules.
QList<Vyn::ShortcutKey> groupKeys(std::initializer_list<KeyRange> ranges)
{
    QList<Vyn::ShortcutKey> keys;
    for (const KeyRange range : ranges) {
        for (int key = range.first; key <= range.last; ++key)
            keys.append(Vyn::ShortcutKey(key));
    }
    return keys;
}

} // namespace

// Defines one const method per group. The ranges contain commas that the preprocessor takes as
// argument separators, and __VA_ARGS__ puts them back together unchanged. The key list is made
// once per method, on its first call, while the returned map is made anew each time and so follows
// the current preset.
#define KX_DEFINE_SHORTCUT_GROUP(name, ...)                                                                            \
    QMap<Vyn::ShortcutKey, QKeySequence> KXShortcutManager::name() const                                               \
    {                                                                                                                  \
        static const QList<Vyn::ShortcutKey> keys = groupKeys({__VA_ARGS__});                                          \
        return getShortcutsMap(keys);                                                                                  \
    }
// Expands the macro once for each group in the list. A group added to that list gets its
// definition here without further code.
KX_SHORTCUT_GROUPS(KX_DEFINE_SHORTCUT_GROUP)
#undef KX_DEFINE_SHORTCUT_GROUP
