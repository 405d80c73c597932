/*
 * Holds the texts of the application's menus as static strings and fills them in one pass. The
 * strings start out empty, apart from three with initializers of their own. initializeStrings then
 * walks a table of rows, each pairing a string's address with its English source and a kind that
 * says how the text is made. Most rows are plain translations; star ratings, the cloud name and
 * the develop reset take other paths. Translators have to be installed before that pass, since a
 * text is translated there and stays as it is until another pass overwrites it.
 */
#include "Common/Shortcuts/KXMenuText.h"

#include "Common/Config/IKXHostConfig.h"

#include <QCoreApplication>

// Shown as it stands in every language, because the rows that use it never pass it to tr. As a
// pointer to a literal it is ready before any dynamic initializer runs, which the definition of
// kCloudConnectMenu further down relies on.
const char* const kKXCloudConnectMarketingName = "Cloud Sync";

namespace {

// The marketing name of the AI denoising, which the denoising product puts into its develop reset.
constexpr const char* kDenoiseMarketingName = "Hushlet AI";

// Chooses the case that initializeStrings takes for a row. The switch there has no default, so a
// new kind needs a case of its own; without one, its strings would keep their earlier values and
// nothing would report it.
enum class Kind { Translated, Stars, DevelopReset, CloudName, CloudConfigure };

// An aggregate, so a row of the table can be written as a bare list of address and source. The few
// rows that are made in another way stand out by their third member.
struct Row {
    // Points at a static member of KXMenuText and owns nothing. initializeStrings writes through
    // it, so the table itself can be const while the strings change.
    QString* text;
    // Null in the CloudName row, whose case doesn't read it. Rows of the other kinds have to set
    // it, because it is used there without a check.
    const char* source; // the English text, or the star count as its first character
    // A row that names no kind is translated.
    Kind kind = Kind::Translated;
};

} // namespace

// Five black stars, U+2605. The ratings are cut from its left end, so five is the longest one
// possible: left() with a larger count returns the same five.
const QString KXMenuText::kStars = QString(5, QChar(0x2605));

// Defines a static member of the class, as do the lines that follow. Such a string is empty until
// initializeStrings has run, so a menu built before that would get blank titles. A new text needs
// a declaration in the class, a definition here and a row in kRows; without the row it compiles
// but stays empty.
QString KXMenuText::kFileMenu;
// The three dots in this and many later texts are part of the English source. Translators get them
// together with the words, and nothing adds them at run time. By the usual desktop convention they
// mark a command that asks for something before it acts.
QString KXMenuText::kFileMenuOpen;
QString KXMenuText::kFileMenuDone;
QString KXMenuText::kFileMenuCancel;
// Reads "New Canvas (pre-2024)...", while the next string is the plain "New Canvas...". The texts
// differ, so both entries can stand in one menu and be told apart.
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
// Reads "Timelapse...", whereas kFileMenuCreateTimelapse reads "Create Time-Lapse...". They are
// separate sources with separate translations, so neither can stand in for the other.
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
// Gets a value while the program's statics are initialized, before initializeStrings can run. With
// no translator installed by then, tr returns the English source, so the string reads "Batch HDR"
// at first. Its row in kRows later replaces that with the translation, like any other text.
QString KXMenuText::kFileMenuBatchHDR = KXMenuText::tr("Batch HDR");
QString KXMenuText::kEditMenu;
QString KXMenuText::kEditMenuUndo;
QString KXMenuText::kEditMenuRedo;
// Undoing and redoing a deletion have texts of their own beside the general Undo and Redo. They
// are whole phrases and not two words joined at run time, which lets each language put the words
// in its own order.
QString KXMenuText::kEditMenuUndoDelete;
QString KXMenuText::kEditMenuRedoDelete;
QString KXMenuText::kEditMenuSelectAll;
// "Select None" and "Deselect" are two sources, so a language may word them differently. Code that
// wants one of them has to pick it by name, as neither falls back on the other.
QString KXMenuText::kEditMenuSelectNone;
QString KXMenuText::kEditMenuDeselect;
QString KXMenuText::kEditMenuCut;
QString KXMenuText::kEditMenuCopy;
QString KXMenuText::kEditMenuPaste;
QString KXMenuText::kEditMenuDuplicate;
// Five wordings for renaming: a general one, then one file, several files, one folder and several
// folders. Singular and plural are separate strings here, not plural forms chosen through the
// count that tr accepts, so the code that shows the entry has to choose the string that fits the
// selection.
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
// Has the same English source as kEditMenuDelete and therefore the same translation: the lookup
// goes by context, source and disambiguation, and both rows give the same three. Duplicate is
// shared between the two menus in the same way. To word them differently in some language, a row
// would have to carry a disambiguation, for which Row has no member.
QString KXMenuText::kLayerMenuDelete;
QString KXMenuText::kLayerMenuDuplicate;
QString KXMenuText::kLayerMenuResetLayerProperties;
QString KXMenuText::kLayerMenuMergeLayer;
QString KXMenuText::kLayerMenuMergeVisible;
QString KXMenuText::kLayerMenuNewStampedLayer;
QString KXMenuText::kLayerMenuAlignVisibleLayers;
QString KXMenuText::kPhotoMenu;
QString KXMenuText::kPhotoMenuAutoAdvance;
// The source holds a degree sign, which is outside ASCII. translate() reads sources as UTF-8, so
// kRows has to stay saved in that encoding; otherwise the sign would come out wrong and the
// catalog entry wouldn't match.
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
// The stack strings don't start with a menu's name as most others do. A search for them has to
// cover kStacks and kStack as well as kSetStackTopItem, kExpandAllStacks, kCollapseAllStacks,
// kRemoveFromStack and kAddToStack. No title for a stack menu is defined among them. This one's
// text is singular, "Group Into Stack", although its name is plural.
QString KXMenuText::kStacksGroupIntoStacks;
QString KXMenuText::kStacksUnstack;
QString KXMenuText::kStacksExpandStack;
QString KXMenuText::kStacksCollapseStack;
// Reads "Set to Top", without the word stack, so it needs a menu around it that is plainly about
// stacks.
QString KXMenuText::kSetStackTopItem;
QString KXMenuText::kExpandAllStacks;
QString KXMenuText::kCollapseAllStacks;
QString KXMenuText::kRemoveFromStack;
QString KXMenuText::kAddToStack;
QString KXMenuText::kStackAutoStack;
QString KXMenuText::kAddToTargetAlbum;
// One wording for both directions, "Culling Reject/Keep". The text doesn't depend on a photo's
// state, so it needn't be changed when the selection does.
QString KXMenuText::kCullToggleRejected;
QString KXMenuText::kRatingMenu;
// Shares the source "Clear" with kLikeMenuClear, so one translation has to suit both clearing a
// rating and clearing a like.
QString KXMenuText::kRatingMenuClear;
// The rating strings come out as one to five stars and are the same in every language; their rows
// give a digit where others give a text. They are still empty before initializeStrings, although
// kStars has its value by then.
QString KXMenuText::kRatingMenuStars1;
QString KXMenuText::kRatingMenuStars2;
QString KXMenuText::kRatingMenuStars3;
QString KXMenuText::kRatingMenuStars4;
QString KXMenuText::kRatingMenuStars5;
// The title shares its source with kSortMenuColor, and None and the five colors share theirs with
// the label filter. A changed translation of "Red", for example, shows up in both menus.
QString KXMenuText::kColorMenu;
QString KXMenuText::kColorMenuNone;
QString KXMenuText::kColorMenuRed;
QString KXMenuText::kColorMenuYellow;
QString KXMenuText::kColorMenuGreen;
QString KXMenuText::kColorMenuBlue;
QString KXMenuText::kColorMenuPurple;
// The menu's title and its first command are both "Like" and get one translation. A language that
// needs a noun for the title and a verb for the command can't have both here.
QString KXMenuText::kLikeMenu;
QString KXMenuText::kLikeMenuLike;
QString KXMenuText::kLikeMenuDislike;
QString KXMenuText::kLikeMenuClear;
// The mask commands are worded briefly: Invert, Reset, Copy and Paste leave out the word mask that
// their names carry. Copy and Paste are also the Edit menu's sources, so by text alone
// kMaskMenuCopyMask can't be told from kEditMenuCopy. Compare actions by identity, not by title.
QString KXMenuText::kMaskMenu;
QString KXMenuText::kMaskMenuInvertMask;
QString KXMenuText::kMaskMenuRefineMask;
QString KXMenuText::kMaskMenuResetMask;
QString KXMenuText::kMaskMenuCopyMask;
QString KXMenuText::kMaskMenuPasteMask;
QString KXMenuText::kMaskMenuPasteMaskInverted;
QString KXMenuText::kMaskMenuShowMask;
// Reads "Color Overlay", and the next one "Color Overlay While Brushing". The red is in the names
// alone; the user is not promised a particular color.
QString KXMenuText::kMaskViewModeMenuRedOverlay;
QString KXMenuText::kMaskViewModeMenuRedOverlayWhileBrushing;
QString KXMenuText::kMaskViewModeMenuGrayscale;
QString KXMenuText::kSettingsMenu;
QString KXMenuText::kSettingsMenuResetAllSettings;
// The one string whose wording depends on the product. It reads "Reset Develop Settings" as a rule
// and "Reset Hushlet AI Settings" when the host says that it is a Hushlet product.
QString KXMenuText::kSettingsMenuResetDevelopSettings;
// This name and the next three lack the word reset, yet their texts have it: "Reset Effects
// Settings", "Reset Sky Settings", "Reset Facetta Settings" and "Reset All Retouching Tools". They
// belong with the reset commands around them and are not titles of settings pages.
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
// Has its text from static initialization on, so it can be read before initializeStrings, which
// later writes the same value again. Both take it from the one constant, so a new name has to be
// entered just there.
QString KXMenuText::kCloudConnectMenu = QString::fromUtf8(kKXCloudConnectMarketingName);
// Made from the pattern "Configure %1..." and reads "Configure Cloud Sync..." in English. A
// translation may move the %1 but has to keep it, or the name is lost from the entry.
QString KXMenuText::kCloudConnectMenuConfigureCloudConnect;
QString KXMenuText::kViewMenu;
QString KXMenuText::kViewMenuThumbnailViewOptions;
QString KXMenuText::kViewMenuBiggerThumbnails;
// Reads "Smaller Thumbnails", in the word order of "Bigger Thumbnails" above, although the name
// has the words the other way round.
QString KXMenuText::kViewMenuThumbnailsSmaller;
QString KXMenuText::kViewMenuZoomIn;
QString KXMenuText::kViewMenuZoomOut;
// Reads "Fit To Screen", and the next one "Actual Pixels". Neither text mentions zooming, unlike
// "Zoom In" and "Zoom Out", so they have to make sense without it where they are shown.
QString KXMenuText::kViewMenuZoomFitToScreen;
QString KXMenuText::kViewMenuZoomActualPixels;
QString KXMenuText::kViewMenuSquareThumbnails;
QString KXMenuText::kViewMenuAlwaysShowFilename;
QString KXMenuText::kViewMenuFilterText;
// Reads "Reset Search". The names say filter where the texts say search, as also in the titles
// kFilterByLabelMenu, kFilterByRatingMenu and kFilterByLikesMenu. Look for both words when
// matching an entry on the screen to its string. kViewMenuFilterText is an exception and does read
// "Filter Text".
QString KXMenuText::kViewMenuResetFilter;
QString KXMenuText::kViewMenuSortSubfoldersAtTheTop;
QString KXMenuText::kViewMenuShowSubfoldersInGridView;
QString KXMenuText::kViewMenuShowSubfolderContents;
QString KXMenuText::kViewMenuShowClipping;
// Shown to the user as "Focus Peaking"; the term focus mask appears in the name alone.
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
// The number of columns is written into each text, not filled in, so a layout with four columns
// would need a string and a row of its own.
QString KXMenuText::kPresetBrowserMenuOneColumnView;
QString KXMenuText::kPresetBrowserMenuTwoColumnView;
QString KXMenuText::kPresetBrowserMenuThreeColumnView;
QString KXMenuText::kPreviewQualityMenu;
// "Fast" and "Accurate" don't say what they apply to. They rely on the title "Preview Quality"
// above them, and a menu that shows them elsewhere has to supply that.
QString KXMenuText::kPreviewQualityFast;
QString KXMenuText::kPreviewQualityAccurate;
QString KXMenuText::kFilterByLabelMenu;
// "None" is one source for three strings: this one, kColorMenuNone and kFilterByRatingMenuNone. A
// language whose word for none changes with the noun has to find one that fits both a color and a
// rating.
QString KXMenuText::kFilterByLabelMenuNone;
QString KXMenuText::kFilterByLabelMenuRed;
QString KXMenuText::kFilterByLabelMenuYellow;
QString KXMenuText::kFilterByLabelMenuGreen;
QString KXMenuText::kFilterByLabelMenuBlue;
QString KXMenuText::kFilterByLabelMenuPurple;
QString KXMenuText::kFilterByRatingMenu;
QString KXMenuText::kFilterByRatingMenuNone;
// Made in the same way as the rating menu's stars, from the digits 1 to 5 in kRows, so both menus
// show the same characters. kFilterByRatingMenuStars4, for instance, becomes four stars.
QString KXMenuText::kFilterByRatingMenuStars1;
QString KXMenuText::kFilterByRatingMenuStars2;
QString KXMenuText::kFilterByRatingMenuStars3;
QString KXMenuText::kFilterByRatingMenuStars4;
QString KXMenuText::kFilterByRatingMenuStars5;
// The three comparisons are complete texts of their own. Nothing here joins them to a number of
// stars, so a sentence such as "at least three stars" has to be built where the filter is shown.
QString KXMenuText::kFilterByRatingMenuEqual;
QString KXMenuText::kFilterByRatingMenuGreaterThanOrEqualTo;
QString KXMenuText::kFilterByRatingMenuLessThanOrEqualTo;
QString KXMenuText::kFilterByLikesMenu;
QString KXMenuText::kFilterByLikesMenuLiked;
QString KXMenuText::kFilterByLikesMenuDisliked;
QString KXMenuText::kFilterByLikesMenuNotSet;
QString KXMenuText::kSortMenu;
// Shares its source with the title kColorMenu, just as kSortMenuRating does with kRatingMenu. The
// sort key is therefore named with the same word as the menu in which the property is set.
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
// "Default" is a choice beside the four named shades. This is its label alone; which color it
// stands for isn't settled here.
QString KXMenuText::kPreviewBackgroundColorMenuDefault;
QString KXMenuText::kPreviewBackgroundColorMenuBlack;
QString KXMenuText::kPreviewBackgroundColorMenuDarkGray;
QString KXMenuText::kPreviewBackgroundColorMenuLightGray;
QString KXMenuText::kPreviewBackgroundColorMenuWhite;
QString KXMenuText::kIntentMenu;
// Perceptual and relative are rendering intents of color management, the second being short for
// relative colorimetric. Translations should use the terms that color tools use in that language,
// not the everyday words.
QString KXMenuText::kIntentMenuPerceptual;
QString KXMenuText::kIntentMenuRelative;
QString KXMenuText::kWindowMenu;
QString KXMenuText::kWindowMenuMinimize;
QString KXMenuText::kWindowMenuMaximize;
// Reads plain "Zoom" and is grouped with the Window menu's commands. The texts for zooming a
// picture are the kViewMenuZoom strings, and the two sets shouldn't be mixed up.
QString KXMenuText::kWindowMenuZoom;
// "Full Screen", "Full Screen Preview" and the dual mode's "Full Screen Mode" are three separate
// sources. Each is translated by itself, so translators have to keep their wording consistent by
// hand.
QString KXMenuText::kWindowMenuFullScreen;
QString KXMenuText::kWindowMenuFullScreenPreview;
QString KXMenuText::kWindowMenuShowBrowseShortcuts;
QString KXMenuText::kWindowMenuSearchBar;
QString KXMenuText::kWindowMenuFavorites;
QString KXMenuText::kWindowMenuAlbums;
QString KXMenuText::kWindowMenuMetadata;
QString KXMenuText::kWindowMenuDates;
// Reads "Local Drives", not folders. The string that does speak of folders is
// kWindowMenuCatalogedFolders, with the text "Cataloged Folders".
QString KXMenuText::kWindowMenuFolders;
QString KXMenuText::kWindowMenuRecent;
QString KXMenuText::kWindowMenuSmartAlbums;
QString KXMenuText::kWindowMenuTetheredShooting;
QString KXMenuText::kWindowMenuLumeric;
QString KXMenuText::kWindowMenuLoupe;
QString KXMenuText::kWindowMenuKeywordList;
QString KXMenuText::kWindowMenuCatalogedFolders;
// Translated from a literal of its own and not taken from kKXCloudConnectMarketingName. In English
// both read "Cloud Sync", but in another language this one may differ from kCloudConnectMenu, and
// a change of the marketing name doesn't reach it.
QString KXMenuText::kWindowMenuCloudSync;
QString KXMenuText::kWindowMenuSoloMode;
QString KXMenuText::kWindowMenuOpenQuickViewBrowser;
QString KXMenuText::kWindowMenuLayers;
QString KXMenuText::kWindowMenuShowBumperLabels;
// The wording is fixed: nothing here turns "Show" into "Hide" once the panel is visible. An entry
// that uses it has to show the panel's state in another way, such as with a check mark.
QString KXMenuText::kWindowMenuShowBrowserPanel;
QString KXMenuText::kWindowMenuShowControlPanel;
QString KXMenuText::kWindowMenuShowPhotoPanel;
QString KXMenuText::kWindowMenuHidePanels;
QString KXMenuText::kWindowMenuShowRightBumper;
QString KXMenuText::kDualModeMenu;
// Just "Show", the same source as kPropertiesMenuShow and kLayersMenuShow. What is shown follows
// from the menu around it, so the text is of no use on its own.
QString KXMenuText::kDualModeMenuShow;
QString KXMenuText::kDualModeMenuFullScreenMode;
QString KXMenuText::kQuickSlideshowMenu;
QString KXMenuText::kQuickSlideshowMenuStartSlideshow;
// The number is part of the text and carries no value. Whoever builds the menu sets the delay
// separately and has to keep it in step with the words, here and in the entries for 5 and 10
// seconds.
QString KXMenuText::kQuickSlideshowMenu3Seconds;
QString KXMenuText::kQuickSlideshowMenu5Seconds;
QString KXMenuText::kQuickSlideshowMenu10Seconds;
QString KXMenuText::kQuickSlideshowMenuManual;
// This text and the next repeat the word transition, unlike the bare "Manual" before them. They
// can therefore stand in the same menu as the delays without a heading.
QString KXMenuText::kQuickSlideshowMenuTransitionNone;
QString KXMenuText::kQuickSlideshowMenuTransitionFade;
QString KXMenuText::kPropertiesMenu;
QString KXMenuText::kPropertiesMenuShow;
// "Nest Left", "Nest Right" and "Auto Collapse" are also the sources of the layers strings below,
// so the entries of both panels read alike in every language.
QString KXMenuText::kPropertiesMenuNestLeft;
QString KXMenuText::kPropertiesMenuNestRight;
QString KXMenuText::kPropertiesMenuAutoCollapse;
// This group has no title string of its own, whereas the properties group begins with
// kPropertiesMenu.
QString KXMenuText::kLayersMenuShow;
QString KXMenuText::kLayersMenuNestLeft;
QString KXMenuText::kLayersMenuNestRight;
QString KXMenuText::kLayersMenuAutoCollapse;

// Looks texts up under the fixed context "KXMenuText". The same name is written in each
// QT_TRANSLATE_NOOP of kRows, and the two have to agree: a catalog files its entries by context,
// so under another name the lookup would find nothing and the menus would stay English.
QString KXMenuText::tr(const char* source, const char* disambiguation, int n)
{
    // Returns the source itself, read as UTF-8, when no installed translator knows it. An n of
    // zero or more selects a plural form and replaces %n in the text; the calls in this code leave
    // it at its default.
    return QCoreApplication::translate("KXMenuText", source, disambiguation, n);
}

namespace {

using M = KXMenuText;

// Every text, in the order in which the texts are set.
const Row kRows[] = {
    {&M::kFileMenu, QT_TRANSLATE_NOOP("KXMenuText", "File")},
    {&M::kFileMenuOpen, QT_TRANSLATE_NOOP("KXMenuText", "Open...")},
    {&M::kFileMenuDone, QT_TRANSLATE_NOOP("KXMenuText", "Done")},
    {&M::kFileMenuCancel, QT_TRANSLATE_NOOP("KXMenuText", "Cancel")},
    {&M::kFileMenuNewCanvasPre2024, QT_TRANSLATE_NOOP("KXMenuText", "New Canvas (pre-2024)...")},
    {&M::kFileMenuNewCanvas, QT_TRANSLATE_NOOP("KXMenuText", "New Canvas...")},
    {&M::kFileMenuCanvasSize, QT_TRANSLATE_NOOP("KXMenuText", "Canvas Size...")},
    {&M::kFileMenuBrowseFolder, QT_TRANSLATE_NOOP("KXMenuText", "Browse Folder...")},
    {&M::kFileMenuBrowseHome, QT_TRANSLATE_NOOP("KXMenuText", "Browse Home")},
    {&M::kFileMenuSearchByText, QT_TRANSLATE_NOOP("KXMenuText", "Search by Text")},
    {&M::kFileMenuBrowseDesktop, QT_TRANSLATE_NOOP("KXMenuText", "Browse Desktop")},
    {&M::kFileMenuAutoImport, QT_TRANSLATE_NOOP("KXMenuText", "Auto Import...")},
    {&M::kFileMenuImportFromDevice, QT_TRANSLATE_NOOP("KXMenuText", "Import from Device...")},
    {&M::kFileMenuAddCatalogedFolder, QT_TRANSLATE_NOOP("KXMenuText", "Add Cataloged Folder...")},
    {&M::kFileMenuCopyToMyCatalogs, QT_TRANSLATE_NOOP("KXMenuText", "Copy to My Catalogs...")},
    {&M::kFileMenuRemoveCatalogedFolder, QT_TRANSLATE_NOOP("KXMenuText", "Remove Cataloged Folder...")},
    {&M::kFileMenuManageExtras, QT_TRANSLATE_NOOP("KXMenuText", "Manage Extras...")},
    {&M::kFileMenuQuickExport, QT_TRANSLATE_NOOP("KXMenuText", "Quick Export...")},
    {&M::kFileMenuSaveAs, QT_TRANSLATE_NOOP("KXMenuText", "Save As...")},
    {&M::kFileMenuSmartOrganize, QT_TRANSLATE_NOOP("KXMenuText", "Smart Organize...")},
    {&M::kFileMenuOpenAsLayers, QT_TRANSLATE_NOOP("KXMenuText", "Open as Layers")},
    {&M::kFileMenuEditSinglePhoto, QT_TRANSLATE_NOOP("KXMenuText", "Edit Single Photo...")},
    {&M::kFileMenuFireCamera, QT_TRANSLATE_NOOP("KXMenuText", "Fire Camera")},
    {&M::kFileMenuTimelapse, QT_TRANSLATE_NOOP("KXMenuText", "Timelapse...")},
    {&M::kFileMenuResizeSinglePhoto, QT_TRANSLATE_NOOP("KXMenuText", "Resize Single Photo...")},
    {&M::kFileMenuGroupRAWPlusJPG, QT_TRANSLATE_NOOP("KXMenuText", "Group RAW Plus JPG")},
    {&M::kFileMenuCreatePanorama, QT_TRANSLATE_NOOP("KXMenuText", "Create Panorama...")},
    {&M::kFileMenuCreateHDR, QT_TRANSLATE_NOOP("KXMenuText", "Create HDR...")},
    {&M::kFileMenuCreateFocusStack, QT_TRANSLATE_NOOP("KXMenuText", "Create Focus Stack...")},
    {&M::kFileMenuCreateTimelapse, QT_TRANSLATE_NOOP("KXMenuText", "Create Time-Lapse...")},
    {&M::kFileMenuExport, QT_TRANSLATE_NOOP("KXMenuText", "Export...")},
    {&M::kFileMenuExportWithPrevious, QT_TRANSLATE_NOOP("KXMenuText", "Export with Previous")},
    {&M::kFileMenuPrint, QT_TRANSLATE_NOOP("KXMenuText", "Print...")},
    {&M::kFileMenuBackupData, QT_TRANSLATE_NOOP("KXMenuText", "Back Up Data...")},
    {&M::kFileMenuRestoreData, QT_TRANSLATE_NOOP("KXMenuText", "Restore Data...")},
    {&M::kFileMenuExit, QT_TRANSLATE_NOOP("KXMenuText", "Exit")},
    {&M::kFileMenuBatchPortrait, QT_TRANSLATE_NOOP("KXMenuText", "Batch Portrait")},
    {&M::kFileMenuBatchHDR, QT_TRANSLATE_NOOP("KXMenuText", "Batch HDR")},
    {&M::kEditMenu, QT_TRANSLATE_NOOP("KXMenuText", "Edit")},
    {&M::kEditMenuUndo, QT_TRANSLATE_NOOP("KXMenuText", "Undo")},
    {&M::kEditMenuRedo, QT_TRANSLATE_NOOP("KXMenuText", "Redo")},
    {&M::kEditMenuUndoDelete, QT_TRANSLATE_NOOP("KXMenuText", "Undo Delete")},
    {&M::kEditMenuRedoDelete, QT_TRANSLATE_NOOP("KXMenuText", "Redo Delete")},
    {&M::kEditMenuSelectAll, QT_TRANSLATE_NOOP("KXMenuText", "Select All")},
    {&M::kEditMenuSelectNone, QT_TRANSLATE_NOOP("KXMenuText", "Select None")},
    {&M::kEditMenuDeselect, QT_TRANSLATE_NOOP("KXMenuText", "Deselect")},
    {&M::kEditMenuCut, QT_TRANSLATE_NOOP("KXMenuText", "Cut")},
    {&M::kEditMenuCopy, QT_TRANSLATE_NOOP("KXMenuText", "Copy")},
    {&M::kEditMenuPaste, QT_TRANSLATE_NOOP("KXMenuText", "Paste")},
    {&M::kEditMenuDuplicate, QT_TRANSLATE_NOOP("KXMenuText", "Duplicate")},
    {&M::kEditMenuRename, QT_TRANSLATE_NOOP("KXMenuText", "Rename...")},
    {&M::kEditMenuRenameFile, QT_TRANSLATE_NOOP("KXMenuText", "Rename File...")},
    {&M::kEditMenuRenameFiles, QT_TRANSLATE_NOOP("KXMenuText", "Rename Files...")},
    {&M::kEditMenuRenameFolder, QT_TRANSLATE_NOOP("KXMenuText", "Rename Folder...")},
    {&M::kEditMenuRenameFolders, QT_TRANSLATE_NOOP("KXMenuText", "Rename Folders...")},
    {&M::kEditMenuDelete, QT_TRANSLATE_NOOP("KXMenuText", "Delete")},
    {&M::kEditMenuAddSubfolder, QT_TRANSLATE_NOOP("KXMenuText", "Add Subfolder")},
    {&M::kEditMenuRevert, QT_TRANSLATE_NOOP("KXMenuText", "Revert")},
    {&M::kEditMenuPreferences, QT_TRANSLATE_NOOP("KXMenuText", "Preferences...")},
    {&M::kEditMenuKeyboardShortcuts, QT_TRANSLATE_NOOP("KXMenuText", "Keyboard Shortcuts...")},
    {&M::kAlbumMenu, QT_TRANSLATE_NOOP("KXMenuText", "Album")},
    {&M::kAlbumMenuCreateAlbum, QT_TRANSLATE_NOOP("KXMenuText", "Create Album...")},
    {&M::kAlbumMenuRenameAlbum, QT_TRANSLATE_NOOP("KXMenuText", "Rename Album...")},
    {&M::kAlbumMenuDeleteAlbum, QT_TRANSLATE_NOOP("KXMenuText", "Delete Album")},
    {&M::kAlbumMenuRemoveFromAlbum, QT_TRANSLATE_NOOP("KXMenuText", "Remove from Album")},
    {&M::kAlbumMenuCreateSmartAlbum, QT_TRANSLATE_NOOP("KXMenuText", "Create Smart Album")},
    {&M::kLayerMenu, QT_TRANSLATE_NOOP("KXMenuText", "Layer")},
    {&M::kLayerMenuAddLayerFromFile, QT_TRANSLATE_NOOP("KXMenuText", "Add Layer from File...")},
    {&M::kLayerMenuAddColorFillLayer, QT_TRANSLATE_NOOP("KXMenuText", "Add Color Fill Layer...")},
    {&M::kLayerMenuAddTextLayer, QT_TRANSLATE_NOOP("KXMenuText", "Add Text Layer")},
    {&M::kLayerMenuEditColorFill, QT_TRANSLATE_NOOP("KXMenuText", "Edit Color Fill...")},
    {&M::kLayerMenuDelete, QT_TRANSLATE_NOOP("KXMenuText", "Delete")},
    {&M::kLayerMenuDuplicate, QT_TRANSLATE_NOOP("KXMenuText", "Duplicate")},
    {&M::kLayerMenuResetLayerProperties, QT_TRANSLATE_NOOP("KXMenuText", "Reset Layer Properties")},
    {&M::kLayerMenuMergeLayer, QT_TRANSLATE_NOOP("KXMenuText", "Merge Layer")},
    {&M::kLayerMenuMergeVisible, QT_TRANSLATE_NOOP("KXMenuText", "Merge Visible")},
    {&M::kLayerMenuNewStampedLayer, QT_TRANSLATE_NOOP("KXMenuText", "New Stamped Layer")},
    {&M::kLayerMenuAlignVisibleLayers, QT_TRANSLATE_NOOP("KXMenuText", "Align Visible Layers")},
    {&M::kPhotoMenu, QT_TRANSLATE_NOOP("KXMenuText", "Photo")},
    {&M::kPhotoMenuAutoAdvance, QT_TRANSLATE_NOOP("KXMenuText", "Auto Advance")},
    {&M::kPhotoMenuRotate90DegreesCW, QT_TRANSLATE_NOOP("KXMenuText", "Rotate 90° CW")},
    {&M::kPhotoMenuRotate90DegreesCCW, QT_TRANSLATE_NOOP("KXMenuText", "Rotate 90° CCW")},
    {&M::kPhotoMenuEditCaptureDate, QT_TRANSLATE_NOOP("KXMenuText", "Edit Capture Date...")},
    {&M::kPhotoMenuSetLocationFromGPSCoordinates, QT_TRANSLATE_NOOP("KXMenuText", "Set Location from GPS Coordinates")},
    {&M::kPhotoMenuEmbedMetadata, QT_TRANSLATE_NOOP("KXMenuText", "Embed Metadata")},
    {&M::kPhotoMenuAutomaticallyEmbedMetadata, QT_TRANSLATE_NOOP("KXMenuText", "Automatically Embed Metadata")},
    {&M::kPhotoMenuReadMetadataFromPhoto, QT_TRANSLATE_NOOP("KXMenuText", "Read Metadata from Photo")},
    {&M::kPhotoMenuSaveMetadataPreset, QT_TRANSLATE_NOOP("KXMenuText", "Save Metadata Preset...")},
    {&M::kPhotoMenuDeleteMetadataPreset, QT_TRANSLATE_NOOP("KXMenuText", "Delete Metadata Preset...")},
    {&M::kPhotoMenuRefreshPreview, QT_TRANSLATE_NOOP("KXMenuText", "Refresh Preview")},
    {&M::kStacksGroupIntoStacks, QT_TRANSLATE_NOOP("KXMenuText", "Group Into Stack")},
    {&M::kStacksUnstack, QT_TRANSLATE_NOOP("KXMenuText", "Unstack")},
    {&M::kStacksExpandStack, QT_TRANSLATE_NOOP("KXMenuText", "Expand Stack")},
    {&M::kStacksCollapseStack, QT_TRANSLATE_NOOP("KXMenuText", "Collapse Stack")},
    {&M::kSetStackTopItem, QT_TRANSLATE_NOOP("KXMenuText", "Set to Top")},
    {&M::kExpandAllStacks, QT_TRANSLATE_NOOP("KXMenuText", "Expand All Stacks")},
    {&M::kCollapseAllStacks, QT_TRANSLATE_NOOP("KXMenuText", "Collapse All Stacks")},
    {&M::kRemoveFromStack, QT_TRANSLATE_NOOP("KXMenuText", "Remove from Stack")},
    {&M::kAddToStack, QT_TRANSLATE_NOOP("KXMenuText", "Add to Stack")},
    {&M::kStackAutoStack, QT_TRANSLATE_NOOP("KXMenuText", "Automatic Stacking...")},
    {&M::kAddToTargetAlbum, QT_TRANSLATE_NOOP("KXMenuText", "Add to Target Album")},
    {&M::kCullToggleRejected, QT_TRANSLATE_NOOP("KXMenuText", "Culling Reject/Keep")},
    {&M::kRatingMenu, QT_TRANSLATE_NOOP("KXMenuText", "Rating")},
    {&M::kRatingMenuClear, QT_TRANSLATE_NOOP("KXMenuText", "Clear")},
    {&M::kRatingMenuStars1, "1", Kind::Stars},
    {&M::kRatingMenuStars2, "2", Kind::Stars},
    {&M::kRatingMenuStars3, "3", Kind::Stars},
    {&M::kRatingMenuStars4, "4", Kind::Stars},
    {&M::kRatingMenuStars5, "5", Kind::Stars},
    {&M::kColorMenu, QT_TRANSLATE_NOOP("KXMenuText", "Color")},
    {&M::kColorMenuNone, QT_TRANSLATE_NOOP("KXMenuText", "None")},
    {&M::kColorMenuRed, QT_TRANSLATE_NOOP("KXMenuText", "Red")},
    {&M::kColorMenuYellow, QT_TRANSLATE_NOOP("KXMenuText", "Yellow")},
    {&M::kColorMenuGreen, QT_TRANSLATE_NOOP("KXMenuText", "Green")},
    {&M::kColorMenuBlue, QT_TRANSLATE_NOOP("KXMenuText", "Blue")},
    {&M::kColorMenuPurple, QT_TRANSLATE_NOOP("KXMenuText", "Purple")},
    {&M::kLikeMenu, QT_TRANSLATE_NOOP("KXMenuText", "Like")},
    {&M::kLikeMenuLike, QT_TRANSLATE_NOOP("KXMenuText", "Like")},
    {&M::kLikeMenuDislike, QT_TRANSLATE_NOOP("KXMenuText", "Dislike")},
    {&M::kLikeMenuClear, QT_TRANSLATE_NOOP("KXMenuText", "Clear")},
    {&M::kMaskMenu, QT_TRANSLATE_NOOP("KXMenuText", "Mask")},
    {&M::kMaskMenuInvertMask, QT_TRANSLATE_NOOP("KXMenuText", "Invert")},
    {&M::kMaskMenuRefineMask, QT_TRANSLATE_NOOP("KXMenuText", "Refine Mask...")},
    {&M::kMaskMenuResetMask, QT_TRANSLATE_NOOP("KXMenuText", "Reset")},
    {&M::kMaskMenuCopyMask, QT_TRANSLATE_NOOP("KXMenuText", "Copy")},
    {&M::kMaskMenuPasteMask, QT_TRANSLATE_NOOP("KXMenuText", "Paste")},
    {&M::kMaskMenuPasteMaskInverted, QT_TRANSLATE_NOOP("KXMenuText", "Paste Inverted")},
    {&M::kMaskMenuShowMask, QT_TRANSLATE_NOOP("KXMenuText", "Show Mask")},
    {&M::kMaskViewModeMenuRedOverlay, QT_TRANSLATE_NOOP("KXMenuText", "Color Overlay")},
    {&M::kMaskViewModeMenuRedOverlayWhileBrushing, QT_TRANSLATE_NOOP("KXMenuText", "Color Overlay While Brushing")},
    {&M::kMaskViewModeMenuGrayscale, QT_TRANSLATE_NOOP("KXMenuText", "Grayscale")},
    {&M::kSettingsMenu, QT_TRANSLATE_NOOP("KXMenuText", "Settings")},
    {&M::kSettingsMenuResetAllSettings, QT_TRANSLATE_NOOP("KXMenuText", "Reset All Settings")},
    {&M::kSettingsMenuResetDevelopSettings, QT_TRANSLATE_NOOP("KXMenuText", "Reset Develop Settings"),
     Kind::DevelopReset},
    {&M::kSettingsMenuEffectsSettings, QT_TRANSLATE_NOOP("KXMenuText", "Reset Effects Settings")},
    {&M::kSettingsMenuSkySettings, QT_TRANSLATE_NOOP("KXMenuText", "Reset Sky Settings")},
    {&M::kSettingsMenuFacettaSettings, QT_TRANSLATE_NOOP("KXMenuText", "Reset Facetta Settings")},
    {&M::kSettingsMenuAllRetouchingTools, QT_TRANSLATE_NOOP("KXMenuText", "Reset All Retouching Tools")},
    {&M::kSettingsMenuResetLocalAdjustments, QT_TRANSLATE_NOOP("KXMenuText", "Reset Local Adjustments")},
    {&M::kSettingsMenuResetLiquify, QT_TRANSLATE_NOOP("KXMenuText", "Reset Liquify Tool")},
    {&M::kSettingsMenuResetResizeSettings, QT_TRANSLATE_NOOP("KXMenuText", "Reset Resize Settings")},
    {&M::kSettingsMenuResetRestoreSettings, QT_TRANSLATE_NOOP("KXMenuText", "Reset Restore Settings")},
    {&M::kSettingsMenuResetCrop, QT_TRANSLATE_NOOP("KXMenuText", "Reset Crop")},
    {&M::kSettingsMenuCopySettings, QT_TRANSLATE_NOOP("KXMenuText", "Copy Settings")},
    {&M::kSettingsMenuPasteSettings, QT_TRANSLATE_NOOP("KXMenuText", "Paste Settings...")},
    {&M::kSettingsMenuPasteSettingsFromPreviousEdit,
     QT_TRANSLATE_NOOP("KXMenuText", "Paste Settings from Previous Edit")},
    {&M::kSettingsMenuSyncSettings, QT_TRANSLATE_NOOP("KXMenuText", "Sync Settings...")},
    {&M::kSettingsMenuSyncAllSettings, QT_TRANSLATE_NOOP("KXMenuText", "Sync All Settings")},
    {&M::kSettingsMenuCreateVersion, QT_TRANSLATE_NOOP("KXMenuText", "Create Version")},
    {&M::kSettingsMenuSaveSettingsAsPreset, QT_TRANSLATE_NOOP("KXMenuText", "Save Settings as Preset...")},
    {&M::kSettingsMenuUpdatePresetWithCurrentSettings,
     QT_TRANSLATE_NOOP("KXMenuText", "Update Preset with Current Settings...")},
    {&M::kSettingsMenuRenamePreset, QT_TRANSLATE_NOOP("KXMenuText", "Rename Preset...")},
    {&M::kSettingsMenuDeletePreset, QT_TRANSLATE_NOOP("KXMenuText", "Delete Preset")},
    {&M::kSettingsMenuExportPreset, QT_TRANSLATE_NOOP("KXMenuText", "Export Preset...")},
    {&M::kSettingsMenuImportPreset, QT_TRANSLATE_NOOP("KXMenuText", "Import Preset...")},
    {&M::kSettingsMenuGetMorePresets, QT_TRANSLATE_NOOP("KXMenuText", "Get More Presets...")},
    {&M::kSettingsMenuSaveSettings, QT_TRANSLATE_NOOP("KXMenuText", "Save Settings")},
    {&M::kSettingsMenuNewSnapshot, QT_TRANSLATE_NOOP("KXMenuText", "New Snapshot...")},
    {&M::kCloudConnectMenu, nullptr, Kind::CloudName},
    {&M::kCloudConnectMenuConfigureCloudConnect, QT_TRANSLATE_NOOP("KXMenuText", "Configure %1..."),
     Kind::CloudConfigure},
    {&M::kViewMenu, QT_TRANSLATE_NOOP("KXMenuText", "View")},
    {&M::kViewMenuThumbnailViewOptions, QT_TRANSLATE_NOOP("KXMenuText", "Thumbnail View Options...")},
    {&M::kViewMenuBiggerThumbnails, QT_TRANSLATE_NOOP("KXMenuText", "Bigger Thumbnails")},
    {&M::kViewMenuThumbnailsSmaller, QT_TRANSLATE_NOOP("KXMenuText", "Smaller Thumbnails")},
    {&M::kViewMenuZoomIn, QT_TRANSLATE_NOOP("KXMenuText", "Zoom In")},
    {&M::kViewMenuZoomOut, QT_TRANSLATE_NOOP("KXMenuText", "Zoom Out")},
    {&M::kViewMenuZoomFitToScreen, QT_TRANSLATE_NOOP("KXMenuText", "Fit To Screen")},
    {&M::kViewMenuZoomActualPixels, QT_TRANSLATE_NOOP("KXMenuText", "Actual Pixels")},
    {&M::kViewMenuSquareThumbnails, QT_TRANSLATE_NOOP("KXMenuText", "Square Thumbnails")},
    {&M::kViewMenuAlwaysShowFilename, QT_TRANSLATE_NOOP("KXMenuText", "Always Show Filename")},
    {&M::kViewMenuFilterText, QT_TRANSLATE_NOOP("KXMenuText", "Filter Text")},
    {&M::kViewMenuResetFilter, QT_TRANSLATE_NOOP("KXMenuText", "Reset Search")},
    {&M::kViewMenuSortSubfoldersAtTheTop, QT_TRANSLATE_NOOP("KXMenuText", "Sort Subfolders at the Top")},
    {&M::kViewMenuShowSubfoldersInGridView, QT_TRANSLATE_NOOP("KXMenuText", "Show Subfolders in Grid View")},
    {&M::kViewMenuShowSubfolderContents, QT_TRANSLATE_NOOP("KXMenuText", "Show Subfolder Contents")},
    {&M::kViewMenuShowClipping, QT_TRANSLATE_NOOP("KXMenuText", "Show Clipping")},
    {&M::kViewMenuShowFocusMask, QT_TRANSLATE_NOOP("KXMenuText", "Focus Peaking")},
    {&M::kViewMenuShowPreview, QT_TRANSLATE_NOOP("KXMenuText", "Show Preview")},
    {&M::kViewMenuCompare, QT_TRANSLATE_NOOP("KXMenuText", "Compare")},
    {&M::kViewMenuEnableSoftProofing, QT_TRANSLATE_NOOP("KXMenuText", "Enable Soft Proofing")},
    {&M::kViewMenuGamutWarning, QT_TRANSLATE_NOOP("KXMenuText", "Gamut warning")},
    {&M::kViewMenuSimulatePaperAndInk, QT_TRANSLATE_NOOP("KXMenuText", "Simulate Paper and Ink")},
    {&M::kViewMenuAutoHideToolOptionBar, QT_TRANSLATE_NOOP("KXMenuText", "Auto Hide Tool Option Bar")},
    {&M::kPresetBrowserMenu, QT_TRANSLATE_NOOP("KXMenuText", "Preset Browser")},
    {&M::kPresetBrowserMenuPreview, QT_TRANSLATE_NOOP("KXMenuText", "Preview")},
    {&M::kPresetBrowserMenuThumbnail, QT_TRANSLATE_NOOP("KXMenuText", "Thumbnail")},
    {&M::kPresetBrowserMenuList, QT_TRANSLATE_NOOP("KXMenuText", "List")},
    {&M::kPresetBrowserMenuOneColumnView, QT_TRANSLATE_NOOP("KXMenuText", "One Column View")},
    {&M::kPresetBrowserMenuTwoColumnView, QT_TRANSLATE_NOOP("KXMenuText", "Two Column View")},
    {&M::kPresetBrowserMenuThreeColumnView, QT_TRANSLATE_NOOP("KXMenuText", "Three Column View")},
    {&M::kPreviewQualityMenu, QT_TRANSLATE_NOOP("KXMenuText", "Preview Quality")},
    {&M::kPreviewQualityFast, QT_TRANSLATE_NOOP("KXMenuText", "Fast")},
    {&M::kPreviewQualityAccurate, QT_TRANSLATE_NOOP("KXMenuText", "Accurate")},
    {&M::kFilterByLabelMenu, QT_TRANSLATE_NOOP("KXMenuText", "Search by Label")},
    {&M::kFilterByLabelMenuNone, QT_TRANSLATE_NOOP("KXMenuText", "None")},
    {&M::kFilterByLabelMenuRed, QT_TRANSLATE_NOOP("KXMenuText", "Red")},
    {&M::kFilterByLabelMenuYellow, QT_TRANSLATE_NOOP("KXMenuText", "Yellow")},
    {&M::kFilterByLabelMenuGreen, QT_TRANSLATE_NOOP("KXMenuText", "Green")},
    {&M::kFilterByLabelMenuBlue, QT_TRANSLATE_NOOP("KXMenuText", "Blue")},
    {&M::kFilterByLabelMenuPurple, QT_TRANSLATE_NOOP("KXMenuText", "Purple")},
    {&M::kFilterByRatingMenu, QT_TRANSLATE_NOOP("KXMenuText", "Search by Rating")},
    {&M::kFilterByRatingMenuNone, QT_TRANSLATE_NOOP("KXMenuText", "None")},
    {&M::kFilterByRatingMenuStars1, "1", Kind::Stars},
    {&M::kFilterByRatingMenuStars2, "2", Kind::Stars},
    {&M::kFilterByRatingMenuStars3, "3", Kind::Stars},
    {&M::kFilterByRatingMenuStars4, "4", Kind::Stars},
    {&M::kFilterByRatingMenuStars5, "5", Kind::Stars},
    {&M::kFilterByRatingMenuEqual, QT_TRANSLATE_NOOP("KXMenuText", "Equal")},
    {&M::kFilterByRatingMenuGreaterThanOrEqualTo, QT_TRANSLATE_NOOP("KXMenuText", "Greater Than or Equal To")},
    {&M::kFilterByRatingMenuLessThanOrEqualTo, QT_TRANSLATE_NOOP("KXMenuText", "Less Than or Equal To")},
    {&M::kFilterByLikesMenu, QT_TRANSLATE_NOOP("KXMenuText", "Search by Likes")},
    {&M::kFilterByLikesMenuLiked, QT_TRANSLATE_NOOP("KXMenuText", "Liked")},
    {&M::kFilterByLikesMenuDisliked, QT_TRANSLATE_NOOP("KXMenuText", "Disliked")},
    {&M::kFilterByLikesMenuNotSet, QT_TRANSLATE_NOOP("KXMenuText", "Not Set")},
    {&M::kSortMenu, QT_TRANSLATE_NOOP("KXMenuText", "Sort")},
    {&M::kSortMenuColor, QT_TRANSLATE_NOOP("KXMenuText", "Color")},
    {&M::kSortMenuDateCaptured, QT_TRANSLATE_NOOP("KXMenuText", "Date Captured")},
    {&M::kSortMenuDateModified, QT_TRANSLATE_NOOP("KXMenuText", "Date Modified")},
    {&M::kSortMenuFileName, QT_TRANSLATE_NOOP("KXMenuText", "File Name")},
    {&M::kSortMenuFileType, QT_TRANSLATE_NOOP("KXMenuText", "File Type")},
    {&M::kSortMenuFileSize, QT_TRANSLATE_NOOP("KXMenuText", "File Size")},
    {&M::kSortMenuRating, QT_TRANSLATE_NOOP("KXMenuText", "Rating")},
    {&M::kSortMenuCustom, QT_TRANSLATE_NOOP("KXMenuText", "Custom")},
    {&M::kSortMenuAscending, QT_TRANSLATE_NOOP("KXMenuText", "Ascending")},
    {&M::kSortMenuDescending, QT_TRANSLATE_NOOP("KXMenuText", "Descending")},
    {&M::kViewModeMenu, QT_TRANSLATE_NOOP("KXMenuText", "View Mode")},
    {&M::kViewModeMenuThumbnailView, QT_TRANSLATE_NOOP("KXMenuText", "Thumbnail View")},
    {&M::kViewModeMenuPhotoView, QT_TRANSLATE_NOOP("KXMenuText", "Photo View")},
    {&M::kViewModeMenuFilmstripView, QT_TRANSLATE_NOOP("KXMenuText", "Filmstrip View")},
    {&M::kViewModeMenuCompareView, QT_TRANSLATE_NOOP("KXMenuText", "Compare View")},
    {&M::kViewModeMenuMapView, QT_TRANSLATE_NOOP("KXMenuText", "Map View")},
    {&M::kPreviewBackgroundColorMenu, QT_TRANSLATE_NOOP("KXMenuText", "Preview Background Color")},
    {&M::kPreviewBackgroundColorMenuDefault, QT_TRANSLATE_NOOP("KXMenuText", "Default")},
    {&M::kPreviewBackgroundColorMenuBlack, QT_TRANSLATE_NOOP("KXMenuText", "Black")},
    {&M::kPreviewBackgroundColorMenuDarkGray, QT_TRANSLATE_NOOP("KXMenuText", "Dark Gray")},
    {&M::kPreviewBackgroundColorMenuLightGray, QT_TRANSLATE_NOOP("KXMenuText", "Light Gray")},
    {&M::kPreviewBackgroundColorMenuWhite, QT_TRANSLATE_NOOP("KXMenuText", "White")},
    {&M::kIntentMenu, QT_TRANSLATE_NOOP("KXMenuText", "Intent")},
    {&M::kIntentMenuPerceptual, QT_TRANSLATE_NOOP("KXMenuText", "Perceptual")},
    {&M::kIntentMenuRelative, QT_TRANSLATE_NOOP("KXMenuText", "Relative")},
    {&M::kWindowMenu, QT_TRANSLATE_NOOP("KXMenuText", "Window")},
    {&M::kWindowMenuMinimize, QT_TRANSLATE_NOOP("KXMenuText", "Minimize")},
    {&M::kWindowMenuMaximize, QT_TRANSLATE_NOOP("KXMenuText", "Maximize")},
    {&M::kWindowMenuZoom, QT_TRANSLATE_NOOP("KXMenuText", "Zoom")},
    {&M::kWindowMenuFullScreen, QT_TRANSLATE_NOOP("KXMenuText", "Full Screen")},
    {&M::kWindowMenuFullScreenPreview, QT_TRANSLATE_NOOP("KXMenuText", "Full Screen Preview")},
    {&M::kWindowMenuShowBrowseShortcuts, QT_TRANSLATE_NOOP("KXMenuText", "Show Browse Shortcuts")},
    {&M::kWindowMenuSearchBar, QT_TRANSLATE_NOOP("KXMenuText", "Search Bar")},
    {&M::kWindowMenuFavorites, QT_TRANSLATE_NOOP("KXMenuText", "Favorites")},
    {&M::kWindowMenuAlbums, QT_TRANSLATE_NOOP("KXMenuText", "Albums")},
    {&M::kWindowMenuMetadata, QT_TRANSLATE_NOOP("KXMenuText", "Metadata")},
    {&M::kWindowMenuDates, QT_TRANSLATE_NOOP("KXMenuText", "Dates")},
    {&M::kWindowMenuFolders, QT_TRANSLATE_NOOP("KXMenuText", "Local Drives")},
    {&M::kWindowMenuRecent, QT_TRANSLATE_NOOP("KXMenuText", "Recent")},
    {&M::kWindowMenuSmartAlbums, QT_TRANSLATE_NOOP("KXMenuText", "Smart Albums")},
    {&M::kWindowMenuTetheredShooting, QT_TRANSLATE_NOOP("KXMenuText", "Tethered Shooting")},
    {&M::kWindowMenuLumeric, QT_TRANSLATE_NOOP("KXMenuText", "Lumeric")},
    {&M::kWindowMenuLoupe, QT_TRANSLATE_NOOP("KXMenuText", "Loupe")},
    {&M::kWindowMenuKeywordList, QT_TRANSLATE_NOOP("KXMenuText", "Keyword List")},
    {&M::kWindowMenuCatalogedFolders, QT_TRANSLATE_NOOP("KXMenuText", "Cataloged Folders")},
    {&M::kWindowMenuCloudSync, QT_TRANSLATE_NOOP("KXMenuText", "Cloud Sync")},
    {&M::kWindowMenuSoloMode, QT_TRANSLATE_NOOP("KXMenuText", "Solo Mode")},
    {&M::kWindowMenuOpenQuickViewBrowser, QT_TRANSLATE_NOOP("KXMenuText", "Open Quick View Browser")},
    {&M::kWindowMenuLayers, QT_TRANSLATE_NOOP("KXMenuText", "Layers")},
    {&M::kWindowMenuShowBumperLabels, QT_TRANSLATE_NOOP("KXMenuText", "Show Bumper Labels")},
    {&M::kWindowMenuShowBrowserPanel, QT_TRANSLATE_NOOP("KXMenuText", "Show Browser Panel")},
    {&M::kWindowMenuShowControlPanel, QT_TRANSLATE_NOOP("KXMenuText", "Show Control Panel")},
    {&M::kWindowMenuShowPhotoPanel, QT_TRANSLATE_NOOP("KXMenuText", "Show Photo Panel")},
    {&M::kWindowMenuHidePanels, QT_TRANSLATE_NOOP("KXMenuText", "Hide Panels")},
    {&M::kWindowMenuShowRightBumper, QT_TRANSLATE_NOOP("KXMenuText", "Show Right Bumper")},
    {&M::kDualModeMenu, QT_TRANSLATE_NOOP("KXMenuText", "Dual Mode")},
    {&M::kDualModeMenuShow, QT_TRANSLATE_NOOP("KXMenuText", "Show")},
    {&M::kDualModeMenuFullScreenMode, QT_TRANSLATE_NOOP("KXMenuText", "Full Screen Mode")},
    {&M::kQuickSlideshowMenu, QT_TRANSLATE_NOOP("KXMenuText", "Quick Slideshow")},
    {&M::kQuickSlideshowMenuStartSlideshow, QT_TRANSLATE_NOOP("KXMenuText", "Start Slidershow")},
    {&M::kQuickSlideshowMenu3Seconds, QT_TRANSLATE_NOOP("KXMenuText", "3 seconds")},
    {&M::kQuickSlideshowMenu5Seconds, QT_TRANSLATE_NOOP("KXMenuText", "5 seconds")},
    {&M::kQuickSlideshowMenu10Seconds, QT_TRANSLATE_NOOP("KXMenuText", "10 seconds")},
    {&M::kQuickSlideshowMenuManual, QT_TRANSLATE_NOOP("KXMenuText", "Manual")},
    {&M::kQuickSlideshowMenuTransitionNone, QT_TRANSLATE_NOOP("KXMenuText", "Transition None")},
    {&M::kQuickSlideshowMenuTransitionFade, QT_TRANSLATE_NOOP("KXMenuText", "Transition Fade")},
    {&M::kPropertiesMenu, QT_TRANSLATE_NOOP("KXMenuText", "Properties")},
    {&M::kPropertiesMenuShow, QT_TRANSLATE_NOOP("KXMenuText", "Show")},
    {&M::kPropertiesMenuNestLeft, QT_TRANSLATE_NOOP("KXMenuText", "Nest Left")},
    {&M::kPropertiesMenuNestRight, QT_TRANSLATE_NOOP("KXMenuText", "Nest Right")},
    {&M::kPropertiesMenuAutoCollapse, QT_TRANSLATE_NOOP("KXMenuText", "Auto Collapse")},
    {&M::kLayersMenuShow, QT_TRANSLATE_NOOP("KXMenuText", "Show")},
    {&M::kLayersMenuNestLeft, QT_TRANSLATE_NOOP("KXMenuText", "Nest Left")},
    {&M::kLayersMenuNestRight, QT_TRANSLATE_NOOP("KXMenuText", "Nest Right")},
    {&M::kLayersMenuAutoCollapse, QT_TRANSLATE_NOOP("KXMenuText", "Auto Collapse")},
};

} // namespace

// Needs a host configuration that isn't null, and translators that are already installed. It may
// run again, after a change of language for instance, and then overwrites each text; a QString
// copied out earlier keeps the old wording, so menus have to be given the new texts. The strings
// are written without a lock, so no other thread may read them during the call.
void KXMenuText::initializeStrings(IKXHostConfig* hostConfig)
{
    // Asked before the loop, so the host is consulted a single time per pass.
    const bool hushlet = hostConfig->isHushletProduct();
    // No row reads a string that another row writes, so the order of the table has no effect on
    // the result and rows can be moved freely.
    for (const Row& row : kRows) {
        switch (row.kind) {
        // tr gets a pointer from the table here, which Qt's extraction tool can't follow back to a
        // literal. That is why the sources in kRows are wrapped in QT_TRANSLATE_NOOP, which marks
        // the literal for extraction and yields it unchanged. A source added without the macro
        // would still appear in the menu, but this code wouldn't bring it to the translators.
        case Kind::Translated: *row.text = tr(row.source); break;
        // The digit's distance from '0' is the count: '3' - '0' is 3, and left(3) gives three of
        // the five stars. One character is read, so a count has to be a single digit.
        case Kind::Stars: *row.text = kStars.left(row.source[0] - '0'); break;
        // The Hushlet wording is a pattern into which the product's name is put after translation,
        // so the name itself stays the same in every language. It is marked for extraction on the
        // spot, because the row's own source is the other wording, "Reset Develop Settings".
        case Kind::DevelopReset:
            *row.text = hushlet ? tr(QT_TRANSLATE_NOOP("KXMenuText", "Reset %1 Settings")).arg(kDenoiseMarketingName)
                                : tr(row.source);
            break;
        // The row has no source, so this case must not go through tr. It writes the name as it is,
        // untranslated.
        case Kind::CloudName: *row.text = QString::fromUtf8(kKXCloudConnectMarketingName); break;
        // Translates first and fills in the name afterwards. The catalog holds the pattern with
        // its %1, so a lookup of the finished "Configure Cloud Sync..." would find no entry and
        // give English.
        case Kind::CloudConfigure: *row.text = tr(row.source).arg(kKXCloudConnectMarketingName); break;
        }
    }
}
