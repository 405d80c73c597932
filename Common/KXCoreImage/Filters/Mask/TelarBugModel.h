#pragma once

#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"
#include "Platform/Core/CBaseCore.h"

#include <mutex>

/// The uniform record that a gradient mask model carries for its CPU applications.
struct TelarBugModelUniforms : KXBugModelUniforms {};

/// One gradient mask: a linear gradient, a radial (elliptical) one or a reflected band, placed by a centre, radii,
/// feathers and a rotation as fractions of the area it is laid out on, optionally inverted and damped by an opacity.
/// Hosts reach it through the C interface of KXPreviewBugModel.h.
///
/// Every member is guarded by `mMutex`, which is recursive because operations that hold it call accessors that take it
/// again. The user-interface thread may edit a model while render threads apply it: an application holds the lock for
/// the whole call and evaluates its pixels, in bands on several threads, from a record of the parameters. A copy locks
/// only the model copied into and a comparison only the first model, so the other must not change meanwhile.
///
/// The model's own uniform record (its `TelarBugModelUniforms` base) is scratch space of the CPU applications, guarded
/// by `mMutex`: each application rebuilds it from the parameters with the bounds it is laid out on, so its `bounds`
/// are those of the most recent application. Copies and comparisons leave it alone.
class TelarBugModel final : public CBaseCore, public TelarBugModelUniforms {
public:
    TelarBugModel() = default;

    /// Every parameter, but neither the lock nor a reference count.
    void copyFrom(const TelarBugModel& other);
    /// Within 0.0001 for the centre and rotation and 0.001 for radii, feathers and opacity; target size and orientation
    /// play no part.
    bool equals(const TelarBugModel& other) const;

    _KXPointF center() const;
    void setCenter(_KXPointF center);
    /// The centre times the target size.
    _KXPointF centerInPixels() const;
    KXBugShape shape() const;
    void setShape(uint32_t shape);
    float horizontalRadius() const;
    void setHorizontalRadius(float radius);
    /// -1 for a code of another family, which is logged.
    float verticalRadius(uint32_t which) const;
    int setVerticalRadius(uint32_t which, float radius);
    float feather(uint32_t which) const;
    int setFeather(uint32_t which, float feather);
    float rotation() const;
    /// Wraps an angle of 2π or more into [0, 2π), and snaps to 45 degrees when the rotation is constrained.
    void setRotation(float radians);
    float opacity() const;
    void setOpacity(float opacity);
    bool inverted() const;
    void setInverted(bool inverted);
    _KXSize targetSize() const;
    void setTargetSize(_KXSize size);
    KXOrientation targetOrientation() const;
    void setTargetOrientation(const KXOrientation& orientation);
    uint32_t constraints() const;
    void setConstraints(uint32_t constraints);

    /// The record of the shape for the kernel and the CPU, its bounds left empty. Values that no setter would have let
    /// in, as archives may hold, are brought into range here.
    KXBugModelUniforms uniforms() const;
    /// At a pixel of the image's coordinates, the mask laid out over `bounds`.
    float valueAt(int x, int y, _KXRect bounds) const;
    /// Over `rect` of the image, the mask laid out over `bounds`: the mask value into each colour channel (`fill`) or
    /// each colour channel times it; alpha becomes opaque. Every plane of a `tile` is a colour plane.
    int apply(__KXImage* image, _KXRect bounds, _KXRect rect, bool fill, bool tile = false) const;
    _KXRect boundsInImageCoords() const;

    /// Holds all fourteen keys; the target and constraints aren't part of it.
    CFMutableDictionaryPtr createDictionary() const;
    /// Takes the values as they are, without the setters' rules; a version other than 1 or 2 changes nothing.
    int initWithDictionary(CFDictionaryRef dictionary);
    void dump() const;

private:
    bool constrained(uint32_t bit) const { return (mConstraints & bit) != 0; }
    float* verticalRadiusMember(uint32_t which);
    float* featherMember(uint32_t which);

    mutable std::recursive_mutex mMutex;
    _KXPointF mCenter {0.5f, 0.5f};
    uint32_t mShape = kKXBugShapeNone;
    float mHorizontalRadius = 0.25f;
    float mVerticalRadius = 0.25f;
    float mVerticalTopRadius = 0.25f;
    float mVerticalBottomRadius = 0.25f;
    float mRotation = 0;
    float mOpacity = 1;
    float mFeather = 0.5f;
    float mTopFeather = 0.5f;
    float mBottomFeather = 0.5f;
    KXOrientation mTargetOrientation = KXOrientationIdentity();
    _KXSize mTargetSize {};
    uint32_t mConstraints = 0;
    bool mInverted = false;
};
