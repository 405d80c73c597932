/*
 * Puts a flat, handle-based function interface over TelarBugModel, so that hosts can create, edit,
 * compare, store and render a mask model without touching the class. A handle is the object's own
 * pointer, so a call needs no lookup: it checks its pointers, forwards to one model method and
 * returns that method's value or a status code. The check logs and returns early, before any
 * dereference or output write. Creation hands out a counted reference, which Retain and Release
 * then adjust. Nothing here takes a lock or keeps state between calls, so a host that reads a
 * value and then writes it back makes two separate steps that another thread can come between.
 */
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"

#include "Common/KXCoreImage/Filters/Mask/TelarBugModel.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXTile.h"
#include "Platform/Foundation/CFDictionary.h"

/// Logs a missing handle as a bad parameter and answers with `result`.
#define KX_REQUIRE_MODEL(handle, result)                                                                               \
    do {                                                                                                               \
        if (!(handle)) [[unlikely]] {                                                                                  \
            KX_LOGGED(kKXErrBadParam);                                                                                 \
            return result;                                                                                             \
        }                                                                                                              \
    } while (false)

__KXPreviewBugModel* KXPreviewBugModelCreate()
{
    // The nothrow form turns an exhausted heap into a null handle, so no bad_alloc from this
    // allocation crosses the plain-function boundary.
    auto* model = new (std::nothrow) TelarBugModel();
    if (!model)
        KX_LOGGED(kKXErrBadParam);
    // On success the caller owns the reference and ends it with KXPreviewBugModelRelease, not with
    // delete.
    return model;
}

__KXPreviewBugModel* KXPreviewBugModelCreateCopy(const __KXPreviewBugModel* model)
{
    // Tested before allocating, so a missing source costs nothing and leaves no half-made copy to
    // free.
    KX_REQUIRE_MODEL(model, nullptr);
    auto* copy = new (std::nothrow) TelarBugModel();
    if (!copy) {
        KX_LOGGED(kKXErrMemory);
        return nullptr;
    }
    // Only the parameters come from the source. The copy is an object of its own with its own
    // reference, so releasing either one leaves the other usable.
    copy->copyFrom(*model);
    return copy;
}

// Overwrites an existing model in place, so handles to the destination that are already held stay
// good and see the new parameters.
int KXPreviewBugModelCopy(__KXPreviewBugModel* destination, const __KXPreviewBugModel* source)
{
    KX_REQUIRE_MODEL(destination && source, kKXErrBadParam);
    destination->copyFrom(*source);
    return kKXNoError;
}

int KXPreviewBugModelRetain(__KXPreviewBugModel* model)
{
    KX_REQUIRE_MODEL(model, kKXErrBadParam);
    model->AddRef();
    return kKXNoError;
}

int KXPreviewBugModelRelease(__KXPreviewBugModel* model)
{
    KX_REQUIRE_MODEL(model, kKXErrBadParam);
    // If this was the last reference, the object is gone afterwards, and the handle must not be
    // used again. The reply is a status, not the remaining count.
    model->Release();
    return kKXNoError;
}

bool KXPreviewBugModelEqual(const __KXPreviewBugModel* model, const __KXPreviewBugModel* other)
{
    // Missing handles are an ordinary answer here, not a logged error. Two null handles compare as
    // false, unlike two missing selectors. The short circuit also keeps a null `other` from being
    // dereferenced.
    return model && other && model->equals(*other);
}

CFDictionaryRef KXPreviewBugModelCreateDictionaryFromModel(const __KXPreviewBugModel* model)
{
    KX_REQUIRE_MODEL(model, nullptr);
    // Detaching gives up the smart pointer's ownership without releasing, so the dictionary
    // outlives this statement and the caller has to release it.
    return model->createDictionary().detach();
}

int KXPreviewBugModelInitWithDictionary(__KXPreviewBugModel* model, CFDictionaryRef dictionary)
{
    KX_REQUIRE_MODEL(model, kKXErrBadParam);
    // Only the model handle is checked here. The dictionary goes on as it came, and the model's
    // own status is what the caller gets.
    return model->initWithDictionary(dictionary);
}

int KXPreviewBugModelDumpToLog(const __KXPreviewBugModel* model)
{
    KX_REQUIRE_MODEL(model, kKXErrBadParam);
    model->dump();
    return kKXNoError;
}

int KXPreviewBugModelApplyToImage(const __KXPreviewBugModel* model, __KXImage* image)
{
    KX_REQUIRE_MODEL(model && image, kKXErrBadParam);
    // The same bounds serve twice: first as the area the mask is laid out over, then as the area
    // to process.
    return model->apply(image, KXImageGetBounds(image), KXImageGetBounds(image), false);
}

int KXPreviewBugModelApplyToImageInRect(const __KXPreviewBugModel* model, __KXImage* image, _KXRect rect)
{
    KX_REQUIRE_MODEL(model && image, kKXErrBadParam);
    // The mask is still laid out over the full image, so a smaller `rect` limits what is processed
    // without rescaling or shifting the gradient.
    return model->apply(image, KXImageGetBounds(image), rect, false);
}

int KXPreviewBugModelApplyToImageInRectWithBounds(const __KXPreviewBugModel* model, __KXImage* image, _KXRect rect,
                                                  _KXRect bounds)
{
    KX_REQUIRE_MODEL(model && image, kKXErrBadParam);
    // apply() takes the layout bounds before the processed rectangle, the reverse of this
    // function's parameters. Both have the same type, so the compiler wouldn't notice a swap.
    return model->apply(image, bounds, rect, false);
}

int KXPreviewBugModelApplyToTile(const __KXPreviewBugModel* model, __KXTile* tile, _KXRect bounds)
{
    KX_REQUIRE_MODEL(model && tile, kKXErrBadParam);
    // The tile's own bounds choose the pixels, while `bounds` fixes the layout. With an image 1024
    // wide and tiles of 256, each call passes the 1024-wide bounds, so the gradient runs on across
    // tile edges instead of restarting in each tile. The image pointer is only lent; the tile
    // keeps its ownership.
    return model->apply(tile->image.get(), bounds, KXTileGetBounds(tile), false, true);
}

_KXRect KXPreviewBugModelGetBugBoundsInImageCoords(const __KXPreviewBugModel* model)
{
    KX_REQUIRE_MODEL(model, (_KXRect {}));
    return model->boundsInImageCoords();
}

_KXPointF KXPreviewBugModelGetBugCenterRI(const __KXPreviewBugModel* model)
{
    KX_REQUIRE_MODEL(model, (_KXPointF {}));
    return model->center();
}

int KXPreviewBugModelSetBugCenterRI(__KXPreviewBugModel* model, _KXPointF center)
{
    KX_REQUIRE_MODEL(model, kKXErrBadParam);
    // The model decides whether the new centre is taken: with the centre constrained it stays as
    // it was, and the caller still gets kKXNoError.
    model->setCenter(center);
    return kKXNoError;
}

_KXPointF KXPreviewBugModelGetBugCenterPixels(const __KXPreviewBugModel* model)
{
    KX_REQUIRE_MODEL(model, (_KXPointF {}));
    return model->centerInPixels();
}

uint32_t KXPreviewBugModelGetBugShape(const __KXPreviewBugModel* model)
{
    // The answer for a missing model is a four-character code, not zero, so callers must compare
    // with kKXBugShapeNone rather than test for zero.
    KX_REQUIRE_MODEL(model, uint32_t(kKXBugShapeNone));
    return model->shape();
}

int KXPreviewBugModelSetBugShape(__KXPreviewBugModel* model, uint32_t shape)
{
    KX_REQUIRE_MODEL(model, kKXErrBadParam);
    model->setShape(shape);
    return kKXNoError;
}

float KXPreviewBugModelGetHorzRadiusPercent(const __KXPreviewBugModel* model)
{
    // 0.0f is also a possible radius, so the returned value alone can't tell a missing model from
    // a real zero; only the log does. The other float getters answer the same way.
    KX_REQUIRE_MODEL(model, 0.0f);
    return model->horizontalRadius();
}

int KXPreviewBugModelSetHorzRadiusPercent(__KXPreviewBugModel* model, float value)
{
    KX_REQUIRE_MODEL(model, kKXErrBadParam);
    // The fraction is passed on unscaled: a host that wants 25 % gives 0.25, not 25.
    model->setHorizontalRadius(value);
    return kKXNoError;
}

float KXPreviewBugModelGetVertExtentPercent(const __KXPreviewBugModel* model)
{
    KX_REQUIRE_MODEL(model, 0.0f);
    // The three vertical extents share one model accessor, and the code passed here picks which of
    // them is read.
    return model->verticalRadius(kKXBugRadiusVertical);
}

int KXPreviewBugModelSetVertExtentPercent(__KXPreviewBugModel* model, float value)
{
    KX_REQUIRE_MODEL(model, kKXErrBadParam);
    // The selector-based setters return the model's own status, where the horizontal radius setter
    // always reports success once the handle is there.
    return model->setVerticalRadius(kKXBugRadiusVertical, value);
}

float KXPreviewBugModelGetVertTopExtentPercent(const __KXPreviewBugModel* model)
{
    KX_REQUIRE_MODEL(model, 0.0f);
    return model->verticalRadius(kKXBugRadiusTop);
}

int KXPreviewBugModelSetVertTopExtentPercent(__KXPreviewBugModel* model, float value)
{
    KX_REQUIRE_MODEL(model, kKXErrBadParam);
    return model->setVerticalRadius(kKXBugRadiusTop, value);
}

float KXPreviewBugModelGetVertBotExtentPercent(const __KXPreviewBugModel* model)
{
    KX_REQUIRE_MODEL(model, 0.0f);
    return model->verticalRadius(kKXBugRadiusBottom);
}

int KXPreviewBugModelSetVertBotExtentPercent(__KXPreviewBugModel* model, float value)
{
    KX_REQUIRE_MODEL(model, kKXErrBadParam);
    return model->setVerticalRadius(kKXBugRadiusBottom, value);
}

float KXPreviewBugModelGetFeatherAmountPercent(const __KXPreviewBugModel* model)
{
    KX_REQUIRE_MODEL(model, 0.0f);
    // Feathers follow the pattern of the vertical radii: one accessor, with the code choosing the
    // overall, top or bottom value.
    return model->feather(kKXBugFeatherAmount);
}

int KXPreviewBugModelSetFeatherAmountPercent(__KXPreviewBugModel* model, float value)
{
    KX_REQUIRE_MODEL(model, kKXErrBadParam);
    return model->setFeather(kKXBugFeatherAmount, value);
}

float KXPreviewBugModelGetTopFeatherPercent(const __KXPreviewBugModel* model)
{
    KX_REQUIRE_MODEL(model, 0.0f);
    return model->feather(kKXBugFeatherTop);
}

int KXPreviewBugModelSetTopFeatherPercent(__KXPreviewBugModel* model, float value)
{
    KX_REQUIRE_MODEL(model, kKXErrBadParam);
    return model->setFeather(kKXBugFeatherTop, value);
}

float KXPreviewBugModelGetBotFeatherPercent(const __KXPreviewBugModel* model)
{
    KX_REQUIRE_MODEL(model, 0.0f);
    return model->feather(kKXBugFeatherBottom);
}

int KXPreviewBugModelSetBotFeatherPercent(__KXPreviewBugModel* model, float value)
{
    KX_REQUIRE_MODEL(model, kKXErrBadParam);
    return model->setFeather(kKXBugFeatherBottom, value);
}

float KXPreviewBugModelGetRotationAngle(const __KXPreviewBugModel* model)
{
    KX_REQUIRE_MODEL(model, 0.0f);
    return model->rotation();
}

int KXPreviewBugModelSetRotationAngle(__KXPreviewBugModel* model, float value)
{
    KX_REQUIRE_MODEL(model, kKXErrBadParam);
    // The angle is in radians, but a rotation constraint snaps it to steps of 45 degrees, about
    // 0.785. A host that shows the angle should read it back after setting it.
    model->setRotation(value);
    return kKXNoError;
}

float KXPreviewBugModelGetMaskOpacityPercent(const __KXPreviewBugModel* model)
{
    KX_REQUIRE_MODEL(model, 0.0f);
    return model->opacity();
}

int KXPreviewBugModelSetMaskOpacityPercent(__KXPreviewBugModel* model, float value)
{
    KX_REQUIRE_MODEL(model, kKXErrBadParam);
    model->setOpacity(value);
    return kKXNoError;
}

bool KXPreviewBugModelIsInverted(const __KXPreviewBugModel* model)
{
    KX_REQUIRE_MODEL(model, false);
    return model->inverted();
}

int KXPreviewBugModelSetInverted(__KXPreviewBugModel* model, bool inverted)
{
    KX_REQUIRE_MODEL(model, kKXErrBadParam);
    model->setInverted(inverted);
    return kKXNoError;
}

int KXPreviewBugModelGetTargetSizeInPixels(const __KXPreviewBugModel* model, _KXSize* size)
{
    // Both pointers are tested together, so on failure `*size` keeps whatever the caller had in
    // it.
    KX_REQUIRE_MODEL(model && size, kKXErrBadParam);
    *size = model->targetSize();
    return kKXNoError;
}

int KXPreviewBugModelSetTargetSizeInPixels(__KXPreviewBugModel* model, _KXSize size)
{
    KX_REQUIRE_MODEL(model, kKXErrBadParam);
    model->setTargetSize(size);
    return kKXNoError;
}

int KXPreviewBugModelGetTargetOrientation(const __KXPreviewBugModel* model, KXOrientation* orientation)
{
    KX_REQUIRE_MODEL(model && orientation, kKXErrBadParam);
    *orientation = model->targetOrientation();
    return kKXNoError;
}

int KXPreviewBugModelSetTargetOrientation(__KXPreviewBugModel* model, const KXOrientation* orientation)
{
    // The orientation comes by pointer, so it is checked along with the model before being read.
    KX_REQUIRE_MODEL(model && orientation, kKXErrBadParam);
    model->setTargetOrientation(*orientation);
    return kKXNoError;
}

int KXPreviewBugModelGetConstraintBitfield(const __KXPreviewBugModel* model, uint32_t* constraints)
{
    KX_REQUIRE_MODEL(model && constraints, kKXErrBadParam);
    *constraints = model->constraints();
    return kKXNoError;
}

int KXPreviewBugModelSetConstraintBitfield(__KXPreviewBugModel* model, uint32_t constraints)
{
    KX_REQUIRE_MODEL(model, kKXErrBadParam);
    // The value is a sum of KXBugConstraint bits: rotation and centre together are 8 + 32 = 40.
    model->setConstraints(constraints);
    return kKXNoError;
}

int KXPreviewBugModelGetUniforms(const __KXPreviewBugModel* model, KXBugModelUniforms* uniforms)
{
    KX_REQUIRE_MODEL(model && uniforms, kKXErrBadParam);
    // Saved first because the assignment below replaces the whole record, bounds included. Without
    // this the caller's layout rectangle would be lost.
    const _KXRect bounds = uniforms->bounds;
    *uniforms = model->uniforms();
    // Put back last, so the record pairs the model's values with the caller's bounds.
    uniforms->bounds = bounds;
    return kKXNoError;
}

bool KXPreviewIsIntelVideo()
{
    return false;
}

int KXPreviewMaskConvertNormalMaskImageToTrimask(__KXImage*)
{
    // The image is neither read nor changed, and nothing is logged. The other mask stubs below
    // answer -1 in the same way, so a host must not count on their output.
    return -1;
}

int KXPreviewMaskConvertTrimaskMaskImageToNormal(__KXImage*)
{
    return -1;
}

int KXPreviewMaskFillMaskImage(__KXImage*, float, bool)
{
    return -1;
}

int KXPreviewMaskMergeMaskImages(__KXImage*, bool, __KXImage*, _KXRect)
{
    return -1;
}
