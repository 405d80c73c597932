#pragma once

// The exported plain-function interface of gradient masks: a model describes one parametric mask (linear, radial or
// reflected), a selector holds an ordered list of models with one of them selected. Handles are reference counted: a
// function whose name holds "Create" gives the caller a reference to release, every other one lends. A missing handle
// is logged as a bad parameter and answered with the value that each function's comment gives. Any thread may call any
// function: each call holds the object's lock, and a selector's calls take its lock before its models'.

#include "Platform/Core/KXOrientation.h"
#include "Platform/Effects/KXEffectsBugMask.h"
#include "Platform/Foundation/CFString.h"

#include <cstdint>

class TelarBugModel;
class TelarBugModelSelector;
struct __KXImage;
struct __KXTile;

/// The handle of a model is the model.
using __KXPreviewBugModel = TelarBugModel;
using __KXImagingBugModelSelector = TelarBugModelSelector;
struct __KXImagingBugModelIterator;

/// The shape of a model. The two codes of a class are evaluated alike; inverting is the inverted flag's job.
enum KXBugShape : uint32_t {
    kKXBugShapeNone = 'bsNO',
    kKXBugShapeRadial = 'bsRO',
    kKXBugShapeRadialInverted = 'bsRI',
    kKXBugShapeGradient = 'bsGR',
    kKXBugShapeGradientInverted = 'bsGI',
    kKXBugShapeReflected = 'bsPL',
    kKXBugShapeReflectedInverted = 'bsPI',
};

/// Which feather a call means.
enum KXBugFeather : uint32_t {
    kKXBugFeatherAmount = 'bpFB',
    kKXBugFeatherTop = 'bFTB',
    kKXBugFeatherBottom = 'bFBB',
};

/// Which vertical radius a call means; each belongs to the feather of the same side.
enum KXBugRadius : uint32_t {
    kKXBugRadiusVertical = 'bpSB',
    kKXBugRadiusTop = 'bSBT',
    kKXBugRadiusBottom = 'bSBB',
};

/// The parameters that the user may not change. Setters of a constrained parameter succeed without changing it, but
/// the rotation snaps to a multiple of 45 degrees.
enum KXBugConstraint : uint32_t {
    kKXBugConstraintFeather = 1u << 0,
    kKXBugConstraintHorizontalRadius = 1u << 1,
    kKXBugConstraintVerticalRadius = 1u << 2,
    kKXBugConstraintRotation = 1u << 3,
    kKXBugConstraintShape = 1u << 4,
    kKXBugConstraintCenter = 1u << 5,
};

/// The keys of a model's dictionary.
inline constexpr CFStringRef kKXBugModelVersion = CFSTR("bugModelVersion");
inline constexpr CFStringRef kKXBugCenterRIx = CFSTR("bugCenterRIx");
inline constexpr CFStringRef kKXBugCenterRIy = CFSTR("bugCenterRIy");
inline constexpr CFStringRef kKXBugShapeKey = CFSTR("bugShape");
inline constexpr CFStringRef kKXBugHorzRadiusPercent = CFSTR("bugHorzRadiusPercent");
inline constexpr CFStringRef kKXBugVertRadiusPercent = CFSTR("bugVertRadiusPercent");
inline constexpr CFStringRef kKXBugVertTopRadiusPercent = CFSTR("bugVertTopRadiusPercent");
inline constexpr CFStringRef kKXBugVertBotRadiusPercent = CFSTR("bugVertBotRadiusPercent");
inline constexpr CFStringRef kKXBugRotationAngle = CFSTR("bugRotationAngle");
inline constexpr CFStringRef kKXBugMaskOpacity = CFSTR("bugMaskOpacity");
inline constexpr CFStringRef kKXBugFeatherAmountPercent = CFSTR("bugFeatherAmountPercent");
inline constexpr CFStringRef kKXBugRefGradTopFeatherPercent = CFSTR("bugRefGradTopFeatherPercent");
inline constexpr CFStringRef kKXBugRefGradBotFeatherPercent = CFSTR("bugRefGradBotFeatherPercent");
inline constexpr CFStringRef kKXBugIsInverted = CFSTR("bugIsInverted");
/// The keys of a selector's dictionary.
inline constexpr CFStringRef kKXBugModelSelectorVersion = CFSTR("BugModelSelectorVersion");
inline constexpr CFStringRef kKXBugModelDictionaryArray = CFSTR("BugModelDictionaryArray");
inline constexpr CFStringRef kKXSelectedBugModelIndex = CFSTR("SelectedBugModelIndex");

/// The index of no model.
inline constexpr uint32_t kKXBugModelNoIndex = 0xFFFFFFFFu;

// Models. Fractions ("Percent") are 1.0 for 100 %.

/// Null when it can't be made.
__KXPreviewBugModel* KXPreviewBugModelCreate();
/// A model with the other's parameters; null for none.
__KXPreviewBugModel* KXPreviewBugModelCreateCopy(const __KXPreviewBugModel* model);
int KXPreviewBugModelCopy(__KXPreviewBugModel* destination, const __KXPreviewBugModel* source);
int KXPreviewBugModelRetain(__KXPreviewBugModel* model);
int KXPreviewBugModelRelease(__KXPreviewBugModel* model);
/// False when either is missing.
bool KXPreviewBugModelEqual(const __KXPreviewBugModel* model, const __KXPreviewBugModel* other);
CFDictionaryRef KXPreviewBugModelCreateDictionaryFromModel(const __KXPreviewBugModel* model);
int KXPreviewBugModelInitWithDictionary(__KXPreviewBugModel* model, CFDictionaryRef dictionary);
int KXPreviewBugModelDumpToLog(const __KXPreviewBugModel* model);

/// Multiply each colour channel by the mask, laid out over the image's bounds, and make alpha opaque.
int KXPreviewBugModelApplyToImage(const __KXPreviewBugModel* model, __KXImage* image);
int KXPreviewBugModelApplyToImageInRect(const __KXPreviewBugModel* model, __KXImage* image, _KXRect rect);
/// The mask laid out over `bounds` instead.
int KXPreviewBugModelApplyToImageInRectWithBounds(const __KXPreviewBugModel* model, __KXImage* image, _KXRect rect,
                                                  _KXRect bounds);
/// Over the tile's own pixels, the mask laid out over the bounds of the whole image.
int KXPreviewBugModelApplyToTile(const __KXPreviewBugModel* model, __KXTile* tile, _KXRect bounds);
/// The part of the target image where the mask is below 1 before inversion.
_KXRect KXPreviewBugModelGetBugBoundsInImageCoords(const __KXPreviewBugModel* model);

_KXPointF KXPreviewBugModelGetBugCenterRI(const __KXPreviewBugModel* model);
int KXPreviewBugModelSetBugCenterRI(__KXPreviewBugModel* model, _KXPointF center);
_KXPointF KXPreviewBugModelGetBugCenterPixels(const __KXPreviewBugModel* model);
/// 'bsNO' for none.
uint32_t KXPreviewBugModelGetBugShape(const __KXPreviewBugModel* model);
int KXPreviewBugModelSetBugShape(__KXPreviewBugModel* model, uint32_t shape);
float KXPreviewBugModelGetHorzRadiusPercent(const __KXPreviewBugModel* model);
int KXPreviewBugModelSetHorzRadiusPercent(__KXPreviewBugModel* model, float radius);
float KXPreviewBugModelGetVertExtentPercent(const __KXPreviewBugModel* model);
int KXPreviewBugModelSetVertExtentPercent(__KXPreviewBugModel* model, float radius);
float KXPreviewBugModelGetVertTopExtentPercent(const __KXPreviewBugModel* model);
int KXPreviewBugModelSetVertTopExtentPercent(__KXPreviewBugModel* model, float radius);
float KXPreviewBugModelGetVertBotExtentPercent(const __KXPreviewBugModel* model);
int KXPreviewBugModelSetVertBotExtentPercent(__KXPreviewBugModel* model, float radius);
float KXPreviewBugModelGetFeatherAmountPercent(const __KXPreviewBugModel* model);
int KXPreviewBugModelSetFeatherAmountPercent(__KXPreviewBugModel* model, float feather);
float KXPreviewBugModelGetTopFeatherPercent(const __KXPreviewBugModel* model);
int KXPreviewBugModelSetTopFeatherPercent(__KXPreviewBugModel* model, float feather);
float KXPreviewBugModelGetBotFeatherPercent(const __KXPreviewBugModel* model);
int KXPreviewBugModelSetBotFeatherPercent(__KXPreviewBugModel* model, float feather);
/// Radians.
float KXPreviewBugModelGetRotationAngle(const __KXPreviewBugModel* model);
int KXPreviewBugModelSetRotationAngle(__KXPreviewBugModel* model, float radians);
float KXPreviewBugModelGetMaskOpacityPercent(const __KXPreviewBugModel* model);
int KXPreviewBugModelSetMaskOpacityPercent(__KXPreviewBugModel* model, float opacity);
bool KXPreviewBugModelIsInverted(const __KXPreviewBugModel* model);
int KXPreviewBugModelSetInverted(__KXPreviewBugModel* model, bool inverted);
int KXPreviewBugModelGetTargetSizeInPixels(const __KXPreviewBugModel* model, _KXSize* size);
int KXPreviewBugModelSetTargetSizeInPixels(__KXPreviewBugModel* model, _KXSize size);
int KXPreviewBugModelGetTargetOrientation(const __KXPreviewBugModel* model, KXOrientation* orientation);
int KXPreviewBugModelSetTargetOrientation(__KXPreviewBugModel* model, const KXOrientation* orientation);
int KXPreviewBugModelGetConstraintBitfield(const __KXPreviewBugModel* model, uint32_t* constraints);
int KXPreviewBugModelSetConstraintBitfield(__KXPreviewBugModel* model, uint32_t constraints);
/// Builds the record from the model; its bounds stay as the caller has them.
int KXPreviewBugModelGetUniforms(const __KXPreviewBugModel* model, KXBugModelUniforms* uniforms);

// Selectors. Indices are of the list, in order; kKXBugModelNoIndex is none.

__KXImagingBugModelSelector* KXImagingBugModelSelectorCreate();
int KXImagingBugModelSelectorRetain(__KXImagingBugModelSelector* selector);
int KXImagingBugModelSelectorRelease(__KXImagingBugModelSelector* selector);
/// New models with the source's parameters.
int KXImagingBugModelSelectorCopyDeep(__KXImagingBugModelSelector* destination,
                                      const __KXImagingBugModelSelector* source);
/// The source's models themselves.
int KXImagingBugModelSelectorCopyShallow(__KXImagingBugModelSelector* destination,
                                         const __KXImagingBugModelSelector* source);
/// True when both are missing, false when one is.
bool KXImagingBugModelSelectorEqual(const __KXImagingBugModelSelector* selector,
                                    const __KXImagingBugModelSelector* other);
CFDictionaryRef KXImagingBugModelSelectorCreateDictionary(const __KXImagingBugModelSelector* selector);
int KXImagingBugModelSelectorInitWithDictionary(__KXImagingBugModelSelector* selector, CFDictionaryRef dictionary);
int KXImagingBugModelSelectorDumpToLog(const __KXImagingBugModelSelector* selector);
uint32_t KXImagingBugModelSelectorSize(const __KXImagingBugModelSelector* selector);
__KXPreviewBugModel* KXImagingBugModelSelectorBugModelAtIndex(const __KXImagingBugModelSelector* selector,
                                                              uint32_t index);
uint32_t KXImagingBugModelSelectorIndexOfBugModel(const __KXImagingBugModelSelector* selector,
                                                  const __KXPreviewBugModel* model);
int KXImagingBugModelSelectorInsertBugModel(__KXImagingBugModelSelector* selector, __KXPreviewBugModel* model,
                                            uint32_t index);
int KXImagingBugModelSelectorRemoveBugModel(__KXImagingBugModelSelector* selector, __KXPreviewBugModel* model);
int KXImagingBugModelSelectorRemoveBugModelAtIndex(__KXImagingBugModelSelector* selector, uint32_t index);
int KXImagingBugModelSelectorRemoveAll(__KXImagingBugModelSelector* selector);
__KXPreviewBugModel* KXImagingBugModelSelectorSelectedBugModel(const __KXImagingBugModelSelector* selector);
uint32_t KXImagingBugModelSelectorSelectedBugModelIndex(const __KXImagingBugModelSelector* selector);
int KXImagingBugModelSelectorSetSelectedBugModel(__KXImagingBugModelSelector* selector, __KXPreviewBugModel* model);
int KXImagingBugModelSelectorSetSelectedBugModelIndex(__KXImagingBugModelSelector* selector, uint32_t index);
/// The product of every model's mask, whatever the image held.
int KXImagingBugModelSelectorApplyToImage(const __KXImagingBugModelSelector* selector, __KXImage* image);
int KXImagingBugModelSelectorCreateBeginIterator(const __KXImagingBugModelSelector* selector,
                                                 __KXImagingBugModelIterator** iterator);
/// True for a missing iterator.
bool KXImagingBugModelSelectorIsEndIterator(const __KXImagingBugModelSelector* selector,
                                            const __KXImagingBugModelIterator* iterator);
int KXImagingBugModelSelectorGetNextIterator(const __KXImagingBugModelSelector* selector,
                                             __KXImagingBugModelIterator* iterator);
__KXPreviewBugModel* KXImagingBugModelSelectorGetModelFromIterator(const __KXImagingBugModelSelector* selector,
                                                                   const __KXImagingBugModelIterator* iterator);
int KXImagingBugModelIteratorRelease(__KXImagingBugModelIterator* iterator);

// Kept for hosts that call them; they do nothing.

bool KXPreviewIsIntelVideo();
int KXPreviewMaskConvertNormalMaskImageToTrimask(__KXImage* image);
int KXPreviewMaskConvertTrimaskMaskImageToNormal(__KXImage* image);
int KXPreviewMaskFillMaskImage(__KXImage* image, float value, bool flag);
int KXPreviewMaskMergeMaskImages(__KXImage* image, bool flag, __KXImage* other, _KXRect rect);
