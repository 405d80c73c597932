#pragma once

#include <cstdint>
#include <string>

/// The handles of the crop tool and of the other tool layers that share them (transform, text tool, keystone, level):
/// four-character codes, 0 for none.
enum KXCropOverlayGripper : uint32_t {
    kKXCropOverlayGripperNone = 0,
    kKXCropOverlayGripperTopLeft = 'grTL',
    kKXCropOverlayGripperTopCenter = 'grTC',
    kKXCropOverlayGripperTopRight = 'grTR',
    kKXCropOverlayGripperCenterLeft = 'grCL',
    kKXCropOverlayGripperCenterRight = 'grCR',
    kKXCropOverlayGripperBottomLeft = 'grBL',
    kKXCropOverlayGripperBottomCenter = 'grBC',
    kKXCropOverlayGripperBottomRight = 'grBR',
    kKXCropOverlayGripperBody = 'grBO',     ///< Inside the frame: moves the whole rectangle.
    kKXCropOverlayGripperDragBody = 'grDB', ///< Reported when a press on the body starts a drag.
    kKXCropOverlayGripperRotator = 'grRO',  ///< The band around the crop that rotates it.
    kKXCropOverlayGripperLevel = 'grLV',    ///< The straighten tool; while it is active every press belongs to it.
    // The heal transform overlay's tool bar buttons; they have no text.
    kKXCropOverlayGripperFlipHorizontal = 'grFH',
    kKXCropOverlayGripperFlipVertical = 'grFV',
    kKXCropOverlayGripperReset = 'grRS',
};

/// The gripper's display text, such as "TOP LEFT"; empty for a value without one.
inline std::string cropOverlayGripperText(KXCropOverlayGripper gripper)
{
    switch (gripper) {
    case kKXCropOverlayGripperNone: return "none";
    case kKXCropOverlayGripperTopLeft: return "TOP LEFT";
    case kKXCropOverlayGripperTopCenter: return "TOP CENTER";
    case kKXCropOverlayGripperTopRight: return "TOP RIGHT";
    case kKXCropOverlayGripperCenterLeft: return "CENTER LEFT";
    case kKXCropOverlayGripperCenterRight: return "CENTER RIGHT";
    case kKXCropOverlayGripperBottomLeft: return "BOTTOM LEFT";
    case kKXCropOverlayGripperBottomCenter: return "BOTTOM CENTER";
    case kKXCropOverlayGripperBottomRight: return "BOTTOM RIGHT";
    case kKXCropOverlayGripperBody: return "BODY";
    case kKXCropOverlayGripperDragBody: return "DRAG BODY";
    case kKXCropOverlayGripperRotator: return "ROTATOR";
    case kKXCropOverlayGripperLevel: return "LEVEL";
    default: return {};
    }
}
