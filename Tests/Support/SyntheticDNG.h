#pragma once

#include "Platform/Core/KXGeometry.h"

#include <QByteArray>
#include <QString>

#include <functional>

struct KXRawProcessParams;
class QImage;

/// Photographs a scene with an imaginary camera, and gives the DNG file that it would write.
struct SyntheticDNG {
    /// Linear sRGB at a site; 1 is where the sensor's green clips.
    using Scene = std::function<_KXVec3F(int x, int y)>;

    /// A standard X-Trans pattern.
    static constexpr char kXTrans[] = "GGRGGBGGBGGRBRGRBGGGBGGRGGRGGBRBGBRG";
    static constexpr int kChartColumns = 6;
    static constexpr int kChartRows = 4;

    int width = 192;
    int height = 128;
    /// The colours of 2 by 2 or 6 by 6 sites, in reading order. Empty for a linear DNG, which has all three everywhere.
    QByteArray pattern = "RGGB";
    int blackLevel = 512;
    int whiteLevel = 16000;
    int orientation = 1;
    int iso = 100;
    /// The standard deviation, at the white level, of shot noise that is the same on every run.
    float noise = 0;
    /// The stops by which a developer should brighten the file (DNG's BaselineExposure), as cinema cameras write them.
    float baselineExposure = 0;
    /// The chart when it is null.
    Scene scene;
    /// How the file records the light that the camera balanced for: as the camera's neutral (AsShotNeutral), as a
    /// chromaticity (AsShotWhiteXY), or not at all.
    enum class AsShot { kNeutral, kWhiteXY, kNone };
    AsShot asShot = AsShot::kNeutral;
    /// That light, in linear sRGB: white is sRGB's own, D65.
    _KXVec3F asShotLight {1, 1, 1};
    /// The picture's area of the sensor (DNG's DefaultCropOrigin and DefaultCropSize); none when it is empty. Some
    /// converters write it as rationals, others as integers.
    _KXRect defaultCrop;
    bool cropAsRationals = false;

    /// Where not 0, the mosaic is written in tiles of this many sites a side, each a lossless JPEG of two components
    /// half the tile wide, as converters write camera files; else in one uncompressed strip.
    int losslessTile = 0;

    QByteArray bytes() const;
    /// False when the file can't be written.
    bool write(const QString& path) const;

    /// The chart has the 24 classic patches; its last row runs from white to black. Cameras expose them like this.
    static _KXVec3F patchColor(int index);
    /// The middle of a patch, well away from its edges.
    _KXRect patchRect(int index) const;
    /// What the sensor's channels make of a scene's colour, before its levels are applied.
    static _KXVec3F cameraColor(_KXVec3F scene);
    /// A scene with enough corners and edges to be found again after a turn and a scaling: tiles of varied colour and
    /// brightness, with a few thin bars across them.
    static _KXVec3F texturedScene(int x, int y);
};

/// The camera's picture of a RAW file at the sliders, as a preview: developed, then turned a quarter and halved. Null
/// when the file can't be developed.
QImage developedPreview(const QString& path, const KXRawProcessParams& sliders);

/// What the image matcher's tests start from: a 480 by 320 DNG of the textured scene, written into `folder` as
/// "scene.dng". Gives its path, or an empty one when it can't be written.
QString writeMatchScene(const QString& folder);
/// A flat grey picture, in which the matcher finds nothing of any photo.
QImage featurelessPicture();
