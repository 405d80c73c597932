#include "Common/Shortcuts/KXMenuText.h"

#include "Common/Config/IKXHostConfig.h"

#include <QCoreApplication>

const char* const kKXCloudConnectMarketingName = "Cloud Sync";

namespace {

// The marketing name of the AI denoising, which the denoising product puts into its develop reset.
constexpr const char* kDenoiseMarketingName = "Hushlet AI";

enum class Kind { Translated, Stars, DevelopReset, CloudName, CloudConfigure };

struct Row {
    QString* text;
    Kind kind;
    const char* source; // the English text, or the star count as its first character
};

} // namespace

const QString KXMenuText::kStars = QString(5, QChar(0x2605));

QString KXMenuText::kFileMenu;
QString KXMenuText::kFileMenuOpen;
QString KXMenuText::kFileMenuDone;
QString KXMenuText::kFileMenuCancel;
QString KXMenuText::kFileMenuNewCanvasPre2024;
QString KXMenuText::kFileMenuNewCanvas;
QString KXMenuText::kFileMenuCanvasSize;
QString KXMenuText::kFileMenuBrowseFolder;
QString KXMenuText::kFileMenuBrowseHome;
QString KXMenuText::kFileMenuSearchByText;
QString KXMenuText::kFileMenuBrowseDesktop;
QString KXMenuText::kFileMenuAutoImport;
QString KXMenuText::kFileMenuImportFromDevice;
QString KXMenuText::kFileMenuAddCatalogedFolder;
QString KXMenuText::kFileMenuCopyToMyCatalogs;
QString KXMenuText::kFileMenuRemoveCatalogedFolder;
QString KXMenuText::kFileMenuManageExtras;
QString KXMenuText::kFileMenuQuickExport;
QString KXMenuText::kFileMenuSaveAs;
QString KXMenuText::kFileMenuSmartOrganize;
QString KXMenuText::kFileMenuOpenAsLayers;
QString KXMenuText::kFileMenuEditSinglePhoto;
QString KXMenuText::kFileMenuFireCamera;
QString KXMenuText::kFileMenuTimelapse;
QString KXMenuText::kFileMenuResizeSinglePhoto;
QString KXMenuText::kFileMenuGroupRAWPlusJPG;
QString KXMenuText::kFileMenuCreatePanorama;
QString KXMenuText::kFileMenuCreateHDR;
QString KXMenuText::kFileMenuCreateFocusStack;
QString KXMenuText::kFileMenuCreateTimelapse;
QString KXMenuText::kFileMenuExport;
QString KXMenuText::kFileMenuExportWithPrevious;
QString KXMenuText::kFileMenuPrint;
QString KXMenuText::kFileMenuBackupData;
QString KXMenuText::kFileMenuRestoreData;
QString KXMenuText::kFileMenuExit;
QString KXMenuText::kFileMenuBatchPortrait;
QString KXMenuText::kFileMenuBatchHDR = KXMenuText::tr("Batch HDR");
QString KXMenuText::kEditMenu;
QString KXMenuText::kEditMenuUndo;
QString KXMenuText::kEditMenuRedo;
QString KXMenuText::kEditMenuUndoDelete;
QString KXMenuText::kEditMenuRedoDelete;
QString KXMenuText::kEditMenuSelectAll;
QString KXMenuText::kEditMenuSelectNone;
QString KXMenuText::kEditMenuDeselect;
QString KXMenuText::kEditMenuCut;
QString KXMenuText::kEditMenuCopy;
QString KXMenuText::kEditMenuPaste;
QString KXMenuText::kEditMenuDuplicate;
QString KXMenuText::kEditMenuRename;
QString KXMenuText::kEditMenuRenameFile;
QString KXMenuText::kEditMenuRenameFiles;
QString KXMenuText::kEditMenuRenameFolder;
QString KXMenuText::kEditMenuRenameFolders;
QString KXMenuText::kEditMenuDelete;
QString KXMenuText::kEditMenuAddSubfolder;
QString KXMenuText::kEditMenuRevert;
QString KXMenuText::kEditMenuPreferences;
QString KXMenuText::kEditMenuKeyboardShortcuts;
QString KXMenuText::kAlbumMenu;
QString KXMenuText::kAlbumMenuCreateAlbum;
QString KXMenuText::kAlbumMenuRenameAlbum;
QString KXMenuText::kAlbumMenuDeleteAlbum;
QString KXMenuText::kAlbumMenuRemoveFromAlbum;
QString KXMenuText::kAlbumMenuCreateSmartAlbum;
QString KXMenuText::kLayerMenu;
QString KXMenuText::kLayerMenuAddLayerFromFile;
QString KXMenuText::kLayerMenuAddColorFillLayer;
QString KXMenuText::kLayerMenuAddTextLayer;
QString KXMenuText::kLayerMenuEditColorFill;
QString KXMenuText::kLayerMenuDelete;
QString KXMenuText::kLayerMenuDuplicate;
QString KXMenuText::kLayerMenuResetLayerProperties;
QString KXMenuText::kLayerMenuMergeLayer;
QString KXMenuText::kLayerMenuMergeVisible;
QString KXMenuText::kLayerMenuNewStampedLayer;
QString KXMenuText::kLayerMenuAlignVisibleLayers;
QString KXMenuText::kPhotoMenu;
QString KXMenuText::kPhotoMenuAutoAdvance;
QString KXMenuText::kPhotoMenuRotate90DegreesCW;
QString KXMenuText::kPhotoMenuRotate90DegreesCCW;
QString KXMenuText::kPhotoMenuEditCaptureDate;
QString KXMenuText::kPhotoMenuSetLocationFromGPSCoordinates;
QString KXMenuText::kPhotoMenuEmbedMetadata;
QString KXMenuText::kPhotoMenuAutomaticallyEmbedMetadata;
QString KXMenuText::kPhotoMenuReadMetadataFromPhoto;
QString KXMenuText::kPhotoMenuSaveMetadataPreset;
QString KXMenuText::kPhotoMenuDeleteMetadataPreset;
QString KXMenuText::kPhotoMenuRefreshPreview;
QString KXMenuText::kStacksGroupIntoStacks;
QString KXMenuText::kStacksUnstack;
QString KXMenuText::kStacksExpandStack;
QString KXMenuText::kStacksCollapseStack;
QString KXMenuText::kSetStackTopItem;
QString KXMenuText::kExpandAllStacks;
QString KXMenuText::kCollapseAllStacks;
QString KXMenuText::kRemoveFromStack;
QString KXMenuText::kAddToStack;
QString KXMenuText::kStackAutoStack;
QString KXMenuText::kAddToTargetAlbum;
QString KXMenuText::kCullToggleRejected;
QString KXMenuText::kRatingMenu;
QString KXMenuText::kRatingMenuClear;
QString KXMenuText::kRatingMenuStars1;
QString KXMenuText::kRatingMenuStars2;
QString KXMenuText::kRatingMenuStars3;
QString KXMenuText::kRatingMenuStars4;
QString KXMenuText::kRatingMenuStars5;
QString KXMenuText::kColorMenu;
QString KXMenuText::kColorMenuNone;
QString KXMenuText::kColorMenuRed;
QString KXMenuText::kColorMenuYellow;
QString KXMenuText::kColorMenuGreen;
QString KXMenuText::kColorMenuBlue;
QString KXMenuText::kColorMenuPurple;
QString KXMenuText::kLikeMenu;
QString KXMenuText::kLikeMenuLike;
QString KXMenuText::kLikeMenuDislike;
QString KXMenuText::kLikeMenuClear;
QString KXMenuText::kMaskMenu;
QString KXMenuText::kMaskMenuInvertMask;
QString KXMenuText::kMaskMenuRefineMask;
QString KXMenuText::kMaskMenuResetMask;
QString KXMenuText::kMaskMenuCopyMask;
QString KXMenuText::kMaskMenuPasteMask;
QString KXMenuText::kMaskMenuPasteMaskInverted;
QString KXMenuText::kMaskMenuShowMask;
QString KXMenuText::kMaskViewModeMenuRedOverlay;
QString KXMenuText::kMaskViewModeMenuRedOverlayWhileBrushing;
QString KXMenuText::kMaskViewModeMenuGrayscale;
QString KXMenuText::kSettingsMenu;
QString KXMenuText::kSettingsMenuResetAllSettings;
QString KXMenuText::kSettingsMenuResetDevelopSettings;
QString KXMenuText::kSettingsMenuEffectsSettings;
QString KXMenuText::kSettingsMenuSkySettings;
QString KXMenuText::kSettingsMenuFacettaSettings;
QString KXMenuText::kSettingsMenuAllRetouchingTools;
QString KXMenuText::kSettingsMenuResetLocalAdjustments;
QString KXMenuText::kSettingsMenuResetLiquify;
QString KXMenuText::kSettingsMenuResetResizeSettings;
QString KXMenuText::kSettingsMenuResetRestoreSettings;
QString KXMenuText::kSettingsMenuResetCrop;
QString KXMenuText::kSettingsMenuCopySettings;
QString KXMenuText::kSettingsMenuPasteSettings;
QString KXMenuText::kSettingsMenuPasteSettingsFromPreviousEdit;
QString KXMenuText::kSettingsMenuSyncSettings;
QString KXMenuText::kSettingsMenuSyncAllSettings;
QString KXMenuText::kSettingsMenuCreateVersion;
QString KXMenuText::kSettingsMenuSaveSettingsAsPreset;
QString KXMenuText::kSettingsMenuUpdatePresetWithCurrentSettings;
QString KXMenuText::kSettingsMenuRenamePreset;
QString KXMenuText::kSettingsMenuDeletePreset;
QString KXMenuText::kSettingsMenuExportPreset;
QString KXMenuText::kSettingsMenuImportPreset;
QString KXMenuText::kSettingsMenuGetMorePresets;
QString KXMenuText::kSettingsMenuSaveSettings;
QString KXMenuText::kSettingsMenuNewSnapshot;
QString KXMenuText::kCloudConnectMenu = QString::fromUtf8(kKXCloudConnectMarketingName);
QString KXMenuText::kCloudConnectMenuConfigureCloudConnect;
QString KXMenuText::kViewMenu;
QString KXMenuText::kViewMenuThumbnailViewOptions;
QString KXMenuText::kViewMenuBiggerThumbnails;
QString KXMenuText::kViewMenuThumbnailsSmaller;
QString KXMenuText::kViewMenuZoomIn;
QString KXMenuText::kViewMenuZoomOut;
QString KXMenuText::kViewMenuZoomFitToScreen;
QString KXMenuText::kViewMenuZoomActualPixels;
QString KXMenuText::kViewMenuSquareThumbnails;
QString KXMenuText::kViewMenuAlwaysShowFilename;
QString KXMenuText::kViewMenuFilterText;
QString KXMenuText::kViewMenuResetFilter;
QString KXMenuText::kViewMenuSortSubfoldersAtTheTop;
QString KXMenuText::kViewMenuShowSubfoldersInGridView;
QString KXMenuText::kViewMenuShowSubfolderContents;
QString KXMenuText::kViewMenuShowClipping;
QString KXMenuText::kViewMenuShowFocusMask;
QString KXMenuText::kViewMenuShowPreview;
QString KXMenuText::kViewMenuCompare;
QString KXMenuText::kViewMenuEnableSoftProofing;
QString KXMenuText::kViewMenuGamutWarning;
QString KXMenuText::kViewMenuSimulatePaperAndInk;
QString KXMenuText::kViewMenuAutoHideToolOptionBar;
QString KXMenuText::kPresetBrowserMenu;
QString KXMenuText::kPresetBrowserMenuPreview;
QString KXMenuText::kPresetBrowserMenuThumbnail;
QString KXMenuText::kPresetBrowserMenuList;
QString KXMenuText::kPresetBrowserMenuOneColumnView;
QString KXMenuText::kPresetBrowserMenuTwoColumnView;
QString KXMenuText::kPresetBrowserMenuThreeColumnView;
QString KXMenuText::kPreviewQualityMenu;
QString KXMenuText::kPreviewQualityFast;
QString KXMenuText::kPreviewQualityAccurate;
QString KXMenuText::kFilterByLabelMenu;
QString KXMenuText::kFilterByLabelMenuNone;
QString KXMenuText::kFilterByLabelMenuRed;
QString KXMenuText::kFilterByLabelMenuYellow;
QString KXMenuText::kFilterByLabelMenuGreen;
QString KXMenuText::kFilterByLabelMenuBlue;
QString KXMenuText::kFilterByLabelMenuPurple;
QString KXMenuText::kFilterByRatingMenu;
QString KXMenuText::kFilterByRatingMenuNone;
QString KXMenuText::kFilterByRatingMenuStars1;
QString KXMenuText::kFilterByRatingMenuStars2;
QString KXMenuText::kFilterByRatingMenuStars3;
QString KXMenuText::kFilterByRatingMenuStars4;
QString KXMenuText::kFilterByRatingMenuStars5;
QString KXMenuText::kFilterByRatingMenuEqual;
QString KXMenuText::kFilterByRatingMenuGreaterThanOrEqualTo;
QString KXMenuText::kFilterByRatingMenuLessThanOrEqualTo;
QString KXMenuText::kFilterByLikesMenu;
QString KXMenuText::kFilterByLikesMenuLiked;
QString KXMenuText::kFilterByLikesMenuDisliked;
QString KXMenuText::kFilterByLikesMenuNotSet;
QString KXMenuText::kSortMenu;
QString KXMenuText::kSortMenuColor;
QString KXMenuText::kSortMenuDateCaptured;
QString KXMenuText::kSortMenuDateModified;
QString KXMenuText::kSortMenuFileName;
QString KXMenuText::kSortMenuFileType;
QString KXMenuText::kSortMenuFileSize;
QString KXMenuText::kSortMenuRating;
QString KXMenuText::kSortMenuCustom;
QString KXMenuText::kSortMenuAscending;
QString KXMenuText::kSortMenuDescending;
QString KXMenuText::kViewModeMenu;
QString KXMenuText::kViewModeMenuThumbnailView;
QString KXMenuText::kViewModeMenuPhotoView;
QString KXMenuText::kViewModeMenuFilmstripView;
QString KXMenuText::kViewModeMenuCompareView;
QString KXMenuText::kViewModeMenuMapView;
QString KXMenuText::kPreviewBackgroundColorMenu;
QString KXMenuText::kPreviewBackgroundColorMenuDefault;
QString KXMenuText::kPreviewBackgroundColorMenuBlack;
QString KXMenuText::kPreviewBackgroundColorMenuDarkGray;
QString KXMenuText::kPreviewBackgroundColorMenuLightGray;
QString KXMenuText::kPreviewBackgroundColorMenuWhite;
QString KXMenuText::kIntentMenu;
QString KXMenuText::kIntentMenuPerceptual;
QString KXMenuText::kIntentMenuRelative;
QString KXMenuText::kWindowMenu;
QString KXMenuText::kWindowMenuMinimize;
QString KXMenuText::kWindowMenuMaximize;
QString KXMenuText::kWindowMenuZoom;
QString KXMenuText::kWindowMenuFullScreen;
QString KXMenuText::kWindowMenuFullScreenPreview;
QString KXMenuText::kWindowMenuShowBrowseShortcuts;
QString KXMenuText::kWindowMenuSearchBar;
QString KXMenuText::kWindowMenuFavorites;
QString KXMenuText::kWindowMenuAlbums;
QString KXMenuText::kWindowMenuMetadata;
QString KXMenuText::kWindowMenuDates;
QString KXMenuText::kWindowMenuFolders;
QString KXMenuText::kWindowMenuRecent;
QString KXMenuText::kWindowMenuSmartAlbums;
QString KXMenuText::kWindowMenuTetheredShooting;
QString KXMenuText::kWindowMenuLumeric;
QString KXMenuText::kWindowMenuLoupe;
QString KXMenuText::kWindowMenuKeywordList;
QString KXMenuText::kWindowMenuCatalogedFolders;
QString KXMenuText::kWindowMenuCloudSync;
QString KXMenuText::kWindowMenuSoloMode;
QString KXMenuText::kWindowMenuOpenQuickViewBrowser;
QString KXMenuText::kWindowMenuLayers;
QString KXMenuText::kWindowMenuShowBumperLabels;
QString KXMenuText::kWindowMenuShowBrowserPanel;
QString KXMenuText::kWindowMenuShowControlPanel;
QString KXMenuText::kWindowMenuShowPhotoPanel;
QString KXMenuText::kWindowMenuHidePanels;
QString KXMenuText::kWindowMenuShowRightBumper;
QString KXMenuText::kDualModeMenu;
QString KXMenuText::kDualModeMenuShow;
QString KXMenuText::kDualModeMenuFullScreenMode;
QString KXMenuText::kQuickSlideshowMenu;
QString KXMenuText::kQuickSlideshowMenuStartSlideshow;
QString KXMenuText::kQuickSlideshowMenu3Seconds;
QString KXMenuText::kQuickSlideshowMenu5Seconds;
QString KXMenuText::kQuickSlideshowMenu10Seconds;
QString KXMenuText::kQuickSlideshowMenuManual;
QString KXMenuText::kQuickSlideshowMenuTransitionNone;
QString KXMenuText::kQuickSlideshowMenuTransitionFade;
QString KXMenuText::kPropertiesMenu;
QString KXMenuText::kPropertiesMenuShow;
QString KXMenuText::kPropertiesMenuNestLeft;
QString KXMenuText::kPropertiesMenuNestRight;
QString KXMenuText::kPropertiesMenuAutoCollapse;
QString KXMenuText::kLayersMenuShow;
QString KXMenuText::kLayersMenuNestLeft;
QString KXMenuText::kLayersMenuNestRight;
QString KXMenuText::kLayersMenuAutoCollapse;

QString KXMenuText::tr(const char* source, const char* disambiguation, int n)
{
    return QCoreApplication::translate("KXMenuText", source, disambiguation, n);
}

void KXMenuText::initializeStrings(IKXHostConfig* hostConfig)
{
    // In the order in which the texts are set.
    static const Row rows[] = {
        {&kFileMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "File")},
        {&kFileMenuOpen, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Open...")},
        {&kFileMenuDone, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Done")},
        {&kFileMenuCancel, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Cancel")},
        {&kFileMenuNewCanvasPre2024, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "New Canvas (pre-2024)...")},
        {&kFileMenuNewCanvas, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "New Canvas...")},
        {&kFileMenuCanvasSize, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Canvas Size...")},
        {&kFileMenuBrowseFolder, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Browse Folder...")},
        {&kFileMenuBrowseHome, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Browse Home")},
        {&kFileMenuSearchByText, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Search by Text")},
        {&kFileMenuBrowseDesktop, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Browse Desktop")},
        {&kFileMenuAutoImport, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Auto Import...")},
        {&kFileMenuImportFromDevice, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Import from Device...")},
        {&kFileMenuAddCatalogedFolder, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Add Cataloged Folder...")},
        {&kFileMenuCopyToMyCatalogs, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Copy to My Catalogs...")},
        {&kFileMenuRemoveCatalogedFolder, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Remove Cataloged Folder...")},
        {&kFileMenuManageExtras, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Manage Extras...")},
        {&kFileMenuQuickExport, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Quick Export...")},
        {&kFileMenuSaveAs, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Save As...")},
        {&kFileMenuSmartOrganize, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Smart Organize...")},
        {&kFileMenuOpenAsLayers, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Open as Layers")},
        {&kFileMenuEditSinglePhoto, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Edit Single Photo...")},
        {&kFileMenuFireCamera, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Fire Camera")},
        {&kFileMenuTimelapse, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Timelapse...")},
        {&kFileMenuResizeSinglePhoto, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Resize Single Photo...")},
        {&kFileMenuGroupRAWPlusJPG, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Group RAW Plus JPG")},
        {&kFileMenuCreatePanorama, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Create Panorama...")},
        {&kFileMenuCreateHDR, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Create HDR...")},
        {&kFileMenuCreateFocusStack, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Create Focus Stack...")},
        {&kFileMenuCreateTimelapse, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Create Time-Lapse...")},
        {&kFileMenuExport, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Export...")},
        {&kFileMenuExportWithPrevious, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Export with Previous")},
        {&kFileMenuPrint, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Print...")},
        {&kFileMenuBackupData, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Back Up Data...")},
        {&kFileMenuRestoreData, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Restore Data...")},
        {&kFileMenuExit, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Exit")},
        {&kFileMenuBatchPortrait, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Batch Portrait")},
        {&kFileMenuBatchHDR, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Batch HDR")},
        {&kEditMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Edit")},
        {&kEditMenuUndo, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Undo")},
        {&kEditMenuRedo, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Redo")},
        {&kEditMenuUndoDelete, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Undo Delete")},
        {&kEditMenuRedoDelete, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Redo Delete")},
        {&kEditMenuSelectAll, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Select All")},
        {&kEditMenuSelectNone, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Select None")},
        {&kEditMenuDeselect, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Deselect")},
        {&kEditMenuCut, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Cut")},
        {&kEditMenuCopy, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Copy")},
        {&kEditMenuPaste, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Paste")},
        {&kEditMenuDuplicate, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Duplicate")},
        {&kEditMenuRename, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Rename...")},
        {&kEditMenuRenameFile, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Rename File...")},
        {&kEditMenuRenameFiles, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Rename Files...")},
        {&kEditMenuRenameFolder, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Rename Folder...")},
        {&kEditMenuRenameFolders, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Rename Folders...")},
        {&kEditMenuDelete, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Delete")},
        {&kEditMenuAddSubfolder, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Add Subfolder")},
        {&kEditMenuRevert, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Revert")},
        {&kEditMenuPreferences, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Preferences...")},
        {&kEditMenuKeyboardShortcuts, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Keyboard Shortcuts...")},
        {&kAlbumMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Album")},
        {&kAlbumMenuCreateAlbum, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Create Album...")},
        {&kAlbumMenuRenameAlbum, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Rename Album...")},
        {&kAlbumMenuDeleteAlbum, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Delete Album")},
        {&kAlbumMenuRemoveFromAlbum, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Remove from Album")},
        {&kAlbumMenuCreateSmartAlbum, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Create Smart Album")},
        {&kLayerMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Layer")},
        {&kLayerMenuAddLayerFromFile, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Add Layer from File...")},
        {&kLayerMenuAddColorFillLayer, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Add Color Fill Layer...")},
        {&kLayerMenuAddTextLayer, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Add Text Layer")},
        {&kLayerMenuEditColorFill, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Edit Color Fill...")},
        {&kLayerMenuDelete, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Delete")},
        {&kLayerMenuDuplicate, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Duplicate")},
        {&kLayerMenuResetLayerProperties, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Reset Layer Properties")},
        {&kLayerMenuMergeLayer, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Merge Layer")},
        {&kLayerMenuMergeVisible, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Merge Visible")},
        {&kLayerMenuNewStampedLayer, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "New Stamped Layer")},
        {&kLayerMenuAlignVisibleLayers, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Align Visible Layers")},
        {&kPhotoMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Photo")},
        {&kPhotoMenuAutoAdvance, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Auto Advance")},
        {&kPhotoMenuRotate90DegreesCW, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Rotate 90° CW")},
        {&kPhotoMenuRotate90DegreesCCW, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Rotate 90° CCW")},
        {&kPhotoMenuEditCaptureDate, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Edit Capture Date...")},
        {&kPhotoMenuSetLocationFromGPSCoordinates, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Set Location from GPS Coordinates")},
        {&kPhotoMenuEmbedMetadata, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Embed Metadata")},
        {&kPhotoMenuAutomaticallyEmbedMetadata, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Automatically Embed Metadata")},
        {&kPhotoMenuReadMetadataFromPhoto, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Read Metadata from Photo")},
        {&kPhotoMenuSaveMetadataPreset, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Save Metadata Preset...")},
        {&kPhotoMenuDeleteMetadataPreset, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Delete Metadata Preset...")},
        {&kPhotoMenuRefreshPreview, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Refresh Preview")},
        {&kStacksGroupIntoStacks, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Group Into Stack")},
        {&kStacksUnstack, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Unstack")},
        {&kStacksExpandStack, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Expand Stack")},
        {&kStacksCollapseStack, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Collapse Stack")},
        {&kSetStackTopItem, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Set to Top")},
        {&kExpandAllStacks, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Expand All Stacks")},
        {&kCollapseAllStacks, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Collapse All Stacks")},
        {&kRemoveFromStack, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Remove from Stack")},
        {&kAddToStack, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Add to Stack")},
        {&kStackAutoStack, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Automatic Stacking...")},
        {&kAddToTargetAlbum, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Add to Target Album")},
        {&kCullToggleRejected, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Culling Reject/Keep")},
        {&kRatingMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Rating")},
        {&kRatingMenuClear, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Clear")},
        {&kRatingMenuStars1, Kind::Stars, "1"},
        {&kRatingMenuStars2, Kind::Stars, "2"},
        {&kRatingMenuStars3, Kind::Stars, "3"},
        {&kRatingMenuStars4, Kind::Stars, "4"},
        {&kRatingMenuStars5, Kind::Stars, "5"},
        {&kColorMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Color")},
        {&kColorMenuNone, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "None")},
        {&kColorMenuRed, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Red")},
        {&kColorMenuYellow, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Yellow")},
        {&kColorMenuGreen, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Green")},
        {&kColorMenuBlue, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Blue")},
        {&kColorMenuPurple, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Purple")},
        {&kLikeMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Like")},
        {&kLikeMenuLike, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Like")},
        {&kLikeMenuDislike, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Dislike")},
        {&kLikeMenuClear, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Clear")},
        {&kMaskMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Mask")},
        {&kMaskMenuInvertMask, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Invert")},
        {&kMaskMenuRefineMask, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Refine Mask...")},
        {&kMaskMenuResetMask, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Reset")},
        {&kMaskMenuCopyMask, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Copy")},
        {&kMaskMenuPasteMask, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Paste")},
        {&kMaskMenuPasteMaskInverted, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Paste Inverted")},
        {&kMaskMenuShowMask, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Show Mask")},
        {&kMaskViewModeMenuRedOverlay, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Color Overlay")},
        {&kMaskViewModeMenuRedOverlayWhileBrushing, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Color Overlay While Brushing")},
        {&kMaskViewModeMenuGrayscale, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Grayscale")},
        {&kSettingsMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Settings")},
        {&kSettingsMenuResetAllSettings, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Reset All Settings")},
        {&kSettingsMenuResetDevelopSettings, Kind::DevelopReset,
         QT_TRANSLATE_NOOP("KXMenuText", "Reset Develop Settings")},
        {&kSettingsMenuEffectsSettings, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Reset Effects Settings")},
        {&kSettingsMenuSkySettings, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Reset Sky Settings")},
        {&kSettingsMenuFacettaSettings, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Reset Facetta Settings")},
        {&kSettingsMenuAllRetouchingTools, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Reset All Retouching Tools")},
        {&kSettingsMenuResetLocalAdjustments, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Reset Local Adjustments")},
        {&kSettingsMenuResetLiquify, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Reset Liquify Tool")},
        {&kSettingsMenuResetResizeSettings, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Reset Resize Settings")},
        {&kSettingsMenuResetRestoreSettings, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Reset Restore Settings")},
        {&kSettingsMenuResetCrop, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Reset Crop")},
        {&kSettingsMenuCopySettings, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Copy Settings")},
        {&kSettingsMenuPasteSettings, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Paste Settings...")},
        {&kSettingsMenuPasteSettingsFromPreviousEdit, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Paste Settings from Previous Edit")},
        {&kSettingsMenuSyncSettings, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Sync Settings...")},
        {&kSettingsMenuSyncAllSettings, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Sync All Settings")},
        {&kSettingsMenuCreateVersion, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Create Version")},
        {&kSettingsMenuSaveSettingsAsPreset, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Save Settings as Preset...")},
        {&kSettingsMenuUpdatePresetWithCurrentSettings, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Update Preset with Current Settings...")},
        {&kSettingsMenuRenamePreset, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Rename Preset...")},
        {&kSettingsMenuDeletePreset, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Delete Preset")},
        {&kSettingsMenuExportPreset, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Export Preset...")},
        {&kSettingsMenuImportPreset, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Import Preset...")},
        {&kSettingsMenuGetMorePresets, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Get More Presets...")},
        {&kSettingsMenuSaveSettings, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Save Settings")},
        {&kSettingsMenuNewSnapshot, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "New Snapshot...")},
        {&kCloudConnectMenu, Kind::CloudName, nullptr},
        {&kCloudConnectMenuConfigureCloudConnect, Kind::CloudConfigure,
         QT_TRANSLATE_NOOP("KXMenuText", "Configure %1...")},
        {&kViewMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "View")},
        {&kViewMenuThumbnailViewOptions, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Thumbnail View Options...")},
        {&kViewMenuBiggerThumbnails, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Bigger Thumbnails")},
        {&kViewMenuThumbnailsSmaller, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Smaller Thumbnails")},
        {&kViewMenuZoomIn, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Zoom In")},
        {&kViewMenuZoomOut, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Zoom Out")},
        {&kViewMenuZoomFitToScreen, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Fit To Screen")},
        {&kViewMenuZoomActualPixels, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Actual Pixels")},
        {&kViewMenuSquareThumbnails, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Square Thumbnails")},
        {&kViewMenuAlwaysShowFilename, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Always Show Filename")},
        {&kViewMenuFilterText, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Filter Text")},
        {&kViewMenuResetFilter, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Reset Search")},
        {&kViewMenuSortSubfoldersAtTheTop, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Sort Subfolders at the Top")},
        {&kViewMenuShowSubfoldersInGridView, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Show Subfolders in Grid View")},
        {&kViewMenuShowSubfolderContents, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Show Subfolder Contents")},
        {&kViewMenuShowClipping, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Show Clipping")},
        {&kViewMenuShowFocusMask, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Focus Peaking")},
        {&kViewMenuShowPreview, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Show Preview")},
        {&kViewMenuCompare, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Compare")},
        {&kViewMenuEnableSoftProofing, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Enable Soft Proofing")},
        {&kViewMenuGamutWarning, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Gamut warning")},
        {&kViewMenuSimulatePaperAndInk, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Simulate Paper and Ink")},
        {&kViewMenuAutoHideToolOptionBar, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Auto Hide Tool Option Bar")},
        {&kPresetBrowserMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Preset Browser")},
        {&kPresetBrowserMenuPreview, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Preview")},
        {&kPresetBrowserMenuThumbnail, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Thumbnail")},
        {&kPresetBrowserMenuList, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "List")},
        {&kPresetBrowserMenuOneColumnView, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "One Column View")},
        {&kPresetBrowserMenuTwoColumnView, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Two Column View")},
        {&kPresetBrowserMenuThreeColumnView, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Three Column View")},
        {&kPreviewQualityMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Preview Quality")},
        {&kPreviewQualityFast, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Fast")},
        {&kPreviewQualityAccurate, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Accurate")},
        {&kFilterByLabelMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Search by Label")},
        {&kFilterByLabelMenuNone, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "None")},
        {&kFilterByLabelMenuRed, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Red")},
        {&kFilterByLabelMenuYellow, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Yellow")},
        {&kFilterByLabelMenuGreen, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Green")},
        {&kFilterByLabelMenuBlue, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Blue")},
        {&kFilterByLabelMenuPurple, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Purple")},
        {&kFilterByRatingMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Search by Rating")},
        {&kFilterByRatingMenuNone, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "None")},
        {&kFilterByRatingMenuStars1, Kind::Stars, "1"},
        {&kFilterByRatingMenuStars2, Kind::Stars, "2"},
        {&kFilterByRatingMenuStars3, Kind::Stars, "3"},
        {&kFilterByRatingMenuStars4, Kind::Stars, "4"},
        {&kFilterByRatingMenuStars5, Kind::Stars, "5"},
        {&kFilterByRatingMenuEqual, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Equal")},
        {&kFilterByRatingMenuGreaterThanOrEqualTo, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Greater Than or Equal To")},
        {&kFilterByRatingMenuLessThanOrEqualTo, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Less Than or Equal To")},
        {&kFilterByLikesMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Search by Likes")},
        {&kFilterByLikesMenuLiked, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Liked")},
        {&kFilterByLikesMenuDisliked, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Disliked")},
        {&kFilterByLikesMenuNotSet, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Not Set")},
        {&kSortMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Sort")},
        {&kSortMenuColor, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Color")},
        {&kSortMenuDateCaptured, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Date Captured")},
        {&kSortMenuDateModified, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Date Modified")},
        {&kSortMenuFileName, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "File Name")},
        {&kSortMenuFileType, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "File Type")},
        {&kSortMenuFileSize, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "File Size")},
        {&kSortMenuRating, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Rating")},
        {&kSortMenuCustom, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Custom")},
        {&kSortMenuAscending, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Ascending")},
        {&kSortMenuDescending, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Descending")},
        {&kViewModeMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "View Mode")},
        {&kViewModeMenuThumbnailView, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Thumbnail View")},
        {&kViewModeMenuPhotoView, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Photo View")},
        {&kViewModeMenuFilmstripView, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Filmstrip View")},
        {&kViewModeMenuCompareView, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Compare View")},
        {&kViewModeMenuMapView, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Map View")},
        {&kPreviewBackgroundColorMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Preview Background Color")},
        {&kPreviewBackgroundColorMenuDefault, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Default")},
        {&kPreviewBackgroundColorMenuBlack, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Black")},
        {&kPreviewBackgroundColorMenuDarkGray, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Dark Gray")},
        {&kPreviewBackgroundColorMenuLightGray, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Light Gray")},
        {&kPreviewBackgroundColorMenuWhite, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "White")},
        {&kIntentMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Intent")},
        {&kIntentMenuPerceptual, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Perceptual")},
        {&kIntentMenuRelative, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Relative")},
        {&kWindowMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Window")},
        {&kWindowMenuMinimize, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Minimize")},
        {&kWindowMenuMaximize, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Maximize")},
        {&kWindowMenuZoom, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Zoom")},
        {&kWindowMenuFullScreen, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Full Screen")},
        {&kWindowMenuFullScreenPreview, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Full Screen Preview")},
        {&kWindowMenuShowBrowseShortcuts, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Show Browse Shortcuts")},
        {&kWindowMenuSearchBar, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Search Bar")},
        {&kWindowMenuFavorites, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Favorites")},
        {&kWindowMenuAlbums, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Albums")},
        {&kWindowMenuMetadata, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Metadata")},
        {&kWindowMenuDates, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Dates")},
        {&kWindowMenuFolders, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Local Drives")},
        {&kWindowMenuRecent, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Recent")},
        {&kWindowMenuSmartAlbums, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Smart Albums")},
        {&kWindowMenuTetheredShooting, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Tethered Shooting")},
        {&kWindowMenuLumeric, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Lumeric")},
        {&kWindowMenuLoupe, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Loupe")},
        {&kWindowMenuKeywordList, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Keyword List")},
        {&kWindowMenuCatalogedFolders, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Cataloged Folders")},
        {&kWindowMenuCloudSync, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Cloud Sync")},
        {&kWindowMenuSoloMode, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Solo Mode")},
        {&kWindowMenuOpenQuickViewBrowser, Kind::Translated,
         QT_TRANSLATE_NOOP("KXMenuText", "Open Quick View Browser")},
        {&kWindowMenuLayers, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Layers")},
        {&kWindowMenuShowBumperLabels, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Show Bumper Labels")},
        {&kWindowMenuShowBrowserPanel, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Show Browser Panel")},
        {&kWindowMenuShowControlPanel, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Show Control Panel")},
        {&kWindowMenuShowPhotoPanel, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Show Photo Panel")},
        {&kWindowMenuHidePanels, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Hide Panels")},
        {&kWindowMenuShowRightBumper, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Show Right Bumper")},
        {&kDualModeMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Dual Mode")},
        {&kDualModeMenuShow, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Show")},
        {&kDualModeMenuFullScreenMode, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Full Screen Mode")},
        {&kQuickSlideshowMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Quick Slideshow")},
        {&kQuickSlideshowMenuStartSlideshow, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Start Slidershow")},
        {&kQuickSlideshowMenu3Seconds, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "3 seconds")},
        {&kQuickSlideshowMenu5Seconds, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "5 seconds")},
        {&kQuickSlideshowMenu10Seconds, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "10 seconds")},
        {&kQuickSlideshowMenuManual, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Manual")},
        {&kQuickSlideshowMenuTransitionNone, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Transition None")},
        {&kQuickSlideshowMenuTransitionFade, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Transition Fade")},
        {&kPropertiesMenu, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Properties")},
        {&kPropertiesMenuShow, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Show")},
        {&kPropertiesMenuNestLeft, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Nest Left")},
        {&kPropertiesMenuNestRight, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Nest Right")},
        {&kPropertiesMenuAutoCollapse, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Auto Collapse")},
        {&kLayersMenuShow, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Show")},
        {&kLayersMenuNestLeft, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Nest Left")},
        {&kLayersMenuNestRight, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Nest Right")},
        {&kLayersMenuAutoCollapse, Kind::Translated, QT_TRANSLATE_NOOP("KXMenuText", "Auto Collapse")},
    };
    const bool hushlet = hostConfig->isHushletProduct();
    for (const Row& row : rows) {
        switch (row.kind) {
        case Kind::Translated: *row.text = tr(row.source); break;
        case Kind::Stars: *row.text = kStars.left(row.source[0] - '0'); break;
        case Kind::DevelopReset:
            *row.text = hushlet ? tr(QT_TRANSLATE_NOOP("KXMenuText", "Reset %1 Settings")).arg(kDenoiseMarketingName)
                                : tr(row.source);
            break;
        case Kind::CloudName: *row.text = QString::fromUtf8(kKXCloudConnectMarketingName); break;
        case Kind::CloudConfigure: *row.text = tr(row.source).arg(kKXCloudConnectMarketingName); break;
        }
    }
}
