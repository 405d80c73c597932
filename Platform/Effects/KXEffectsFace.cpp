/*
 * Finds faces and eyes with OpenCV's cascade classifiers, and separately computes a median filter
 * over raw pixels. A search turns the image into an equalised 8-bit grey matrix, detects faces in
 * it, looks for eyes in the upper part of each face, and has makeFace build a record in image
 * coordinates. KXEffectsFindFaces2 is an adapter that runs the same search with a simpler cancel
 * callback. Classifiers and matrices are local to each call, so searches share no state.
 */
#include "Platform/Effects/KXEffectsFace.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Effects/KXEffectsMat.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>

// The fields before the landmarks take 120 bytes and the 68 points of 8 bytes take 544. Adding or
// resizing a field breaks this sum.
static_assert(sizeof(KXEffectsFace) == 664, "the face record keeps the size that its users read");

namespace {

/// A cascade classifier is not safe for concurrent use: each search loads its own, from files read once.
struct Cascades {
    cv::CascadeClassifier faces;
    cv::CascadeClassifier eyes;
};

// Must succeed before either classifier is used; it stops at the first file that doesn't load.
int loadCascades(Cascades& cascades)
{
    const std::string folder = kKXEffectsCascadeFolder;
    if (!cascades.faces.load(folder + "/haarcascade_frontalface_default.xml"))
        return KX_LOGGED(kKXErrFileNotFound);
    if (!cascades.eyes.load(folder + "/haarcascade_eye.xml"))
        return KX_LOGGED(kKXErrFileNotFound);
    return kKXNoError;
}

// Brings any depth and plane count to the single 8-bit plane that the detectors search. With two
// planes only the first is used.
int greyMatrix(const __KXImage* image, cv::Mat& grey)
{
    cv::Mat* raw = nullptr;
    // Maps the full range of each depth onto 0..255: 65535 / 257 is 255, and a float of 1 becomes
    // 255.
    const double scale = KXImageGetDepth(image) == 16 ? 1.0 / 257 : KXImageGetDepth(image) == 32 ? 255 : 1;
    KX_TRY(MatFromImage(image, &raw, scale, CV_8U));
    // Takes ownership of the matrix, so that it is freed on each way out, including an exception
    // from OpenCV.
    std::unique_ptr<cv::Mat> matrix(raw);
    switch (matrix->channels()) {
    case 1: grey = *matrix; break;
    case 2: cv::extractChannel(*matrix, grey, 0); break;
    case 3: cv::cvtColor(*matrix, grey, cv::COLOR_RGB2GRAY); break;
    default: cv::cvtColor(*matrix, grey, cv::COLOR_RGBA2GRAY); break;
    }
    // Spreads the grey levels over the whole range, which makes detection depend less on the
    // exposure of the picture.
    cv::equalizeHist(grey, grey);
    return kKXNoError;
}

// A null pointer and an empty function both count as a yes, so callers needn't supply a callback.
bool goOn(const std::function<bool(KXProgressCmdType)>* progress, KXProgressCmdType command)
{
    return !progress || !*progress || (*progress)(command);
}

_KXRectF toRectF(const cv::Rect& rect, cv::Point offset)
{
    return {float(rect.x + offset.x), float(rect.y + offset.y), float(rect.width), float(rect.height)};
}

/// The face record of a detection, with the eyes found in its upper part.
KXEffectsFace makeFace(const cv::Rect& face, std::vector<cv::Rect> eyes, _KXPoint origin)
{
    KXEffectsFace record;
    // Detections count from the matrix's corner at (0, 0); adding the origin moves them to the
    // image's own coordinates, whose bounds may start elsewhere.
    record.bounds = {face.x + origin.x, face.y + origin.y, face.width, face.height};
    record.radius = float(face.width) * 0.5f;
    record.center
        = {float(record.bounds.x) + float(face.width) * 0.5f, float(record.bounds.y) + float(face.height) * 0.5f};
    // Eyes were searched in a region that starts at the face's top-left corner, so that corner is
    // their offset.
    const cv::Point offset(record.bounds.x, record.bounds.y);

    // The two largest eyes in the upper part of the face, ordered by position: the right eye is the person's right,
    // on the left of the picture.
    std::sort(eyes.begin(), eyes.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
    if (eyes.size() > 2)
        eyes.resize(2);
    std::sort(eyes.begin(), eyes.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
    // Two hits that start within half an eye's width are taken as one eye found twice, and the
    // left one stays. With a first eye at x = 40 and 30 wide, a second at 50 is dropped and one at
    // 60 is kept.
    if (eyes.size() == 2 && eyes[1].x < eyes[0].x + eyes[0].width / 2)
        eyes.resize(1);
    const auto centreOf = [](const _KXRectF& r) { return _KXPointF {r.x + r.width * 0.5f, r.y + r.height * 0.5f}; };
    for (size_t i = 0; i < eyes.size(); ++i) {
        const _KXRectF rect = toRectF(eyes[i], offset);
        const _KXPointF centre = centreOf(rect);
        // A pair is already sorted by x, so the first is the right eye. A lone eye is placed by
        // the side of the face's centre it lies on.
        const bool right = eyes.size() == 2 ? i == 0 : centre.x < record.center.x;
        if (right) {
            record.eyeRight = rect;
            record.irisRight = {centre.x, centre.y, 1};
            record.flags |= KXEffectsFace::kRightEyeValid;
        } else {
            record.eyeLeft = rect;
            record.irisLeft = {centre.x, centre.y, 1};
            record.flags |= KXEffectsFace::kLeftEyeValid;
        }
    }
    // The angle needs both eyes and otherwise stays 0. The left eye lies further right in the
    // picture, so dx is positive and the angle stays between -90 and 90 degrees; dx = 100 and dy =
    // 10 give about 5.7.
    if ((record.flags & KXEffectsFace::kRightEyeValid) && (record.flags & KXEffectsFace::kLeftEyeValid)) {
        const float dx = record.irisLeft.x - record.irisRight.x;
        const float dy = record.irisLeft.y - record.irisRight.y;
        record.angle = float(std::atan2(dy, dx) * 180 / std::numbers::pi);
    }
    // The mouth lies in the lower third, centred under the face's middle.
    record.mouth
        = {float(record.bounds.x) + float(face.width) * 0.25f, float(record.bounds.y) + float(face.height) * 0.68f,
           float(face.width) * 0.5f, float(face.height) * 0.22f};
    record.count = int32_t(eyes.size());
    return record;
}

} // namespace

int KXEffectsFindFaces(const __KXImage* image, bool largeImage, int& count, std::vector<KXEffectsFace>& faces,
                       const std::function<bool(KXProgressCmdType)>* progress)
{
    count = 0;
    faces.clear();
    KX_REQUIRE(image && KXImageGetWidth(image) > 0 && KXImageGetHeight(image) > 0, kKXErrBadParam);
    if (!goOn(progress, kKXProgressCmdBegin))
        return kKXErrCancelled;
    return KXCatchErrors([&]() -> int {
        Cascades cascades;
        KX_TRY(loadCascades(cascades));
        cv::Mat grey;
        KX_TRY(greyMatrix(image, grey));
        if (!goOn(progress, kKXProgressCmdBeginStage))
            return kKXErrCancelled;

        const int side = std::min(grey.cols, grey.rows);
        // The smallest face searched for scales with the shorter side but never drops below 20
        // pixels. A side of 1000 gives 50, or 25 with largeImage; a side of 400 gives 20 either
        // way.
        const int smallest = std::max(largeImage ? side / 40 : side / 20, 20);
        std::vector<cv::Rect> found;
        cascades.faces.detectMultiScale(grey, found, 1.1, 5, 0, cv::Size(smallest, smallest));
        // Sorting from left to right, then by y, gives the records an order that doesn't depend on
        // how the detector lists them.
        std::sort(found.begin(), found.end(),
                  [](const cv::Rect& a, const cv::Rect& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });

        const _KXRect bounds = KXImageGetBounds(image);
        for (const cv::Rect& face : found) {
            if (!goOn(progress, kKXProgressCmdUpdateStage))
                return kKXErrCancelled;
            const cv::Rect upper(face.x, face.y, face.width, face.height * 6 / 10);
            std::vector<cv::Rect> eyes;
            const int eyeSize = std::max(face.width / 8, 8);
            cascades.eyes.detectMultiScale(grey(upper), eyes, 1.1, 3, 0, cv::Size(eyeSize, eyeSize));
            faces.push_back(makeFace(face, eyes, {bounds.x, bounds.y}));
        }
        // Set only once all faces are done, so a search cancelled midway reports a count of 0 even
        // if records were already added.
        count = int(faces.size());
        // The answer is ignored here, because the search has finished and there is nothing left to
        // cancel.
        goOn(progress, kKXProgressCmdEnd);
        return kKXNoError;
    });
}

int KXEffectsFindFaces2(const __KXImage* image, int options, int /*flags*/, int& count,
                        std::vector<KXEffectsFace>& faces, const std::function<bool()>& cancel)
{
    // Turns the sense round: cancel answers true to stop, while the progress callback answers true
    // to go on. The stage is not passed along.
    const std::function<bool(KXProgressCmdType)> progress = [&](KXProgressCmdType) { return !cancel || !cancel(); };
    return KXEffectsFindFaces(image, options != 0, count, faces, &progress);
}

// The source must be a different image from the destination, since later windows still read
// neighbours of pixels already written.
int KXEffectsMedian(const __KXImage* source, __KXImage* destination, const _KXRect* rect, int radius)
{
    KX_REQUIRE(source && destination && radius >= 0, kKXErrBadParam);
    const _KXRect sourceBounds = KXImageGetBounds(source);
    const _KXRect target = KXRectIntersect(*rect, KXImageGetBounds(destination));
    const int planes = std::min(KXImageGetNumPlanes(source), KXImageGetNumPlanes(destination));
    KX_REQUIRE(KXImageGetDepth(source) == KXImageGetDepth(destination), kKXErrBadFormat);
    const int depth = KXImageGetDepth(source);
    KX_REQUIRE(depth == 8 || depth == 16, kKXErrBadFormat);
    std::vector<int> values;
    for (int y = target.y; y < target.y + target.height; ++y)
        for (int x = target.x; x < target.x + target.width; ++x) {
            // Near an edge the window shrinks rather than repeating pixels, so a corner with
            // radius 1 has 4 values instead of 9. Where nothing of it lies inside the source, the
            // destination pixel is left as it was.
            const _KXRect window
                = KXRectIntersect({x - radius, y - radius, 2 * radius + 1, 2 * radius + 1}, sourceBounds);
            if (window.width <= 0 || window.height <= 0)
                continue;
            for (int p = 0; p < planes; ++p) {
                values.clear();
                for (int v = window.y; v < window.y + window.height; ++v)
                    for (int u = window.x; u < window.x + window.width; ++u) {
                        values.push_back(depth == 8 ? source->pixel<uint8_t>(u, v)[p]
                                                    : source->pixel<uint16_t>(u, v)[p]);
                    }
                // For an even number of values this is the upper of the two middle ones: 10, 20,
                // 30, 40 gives 30. The window isn't empty, so the iterator points at a value.
                auto middle = values.begin() + ptrdiff_t(values.size() / 2);
                std::nth_element(values.begin(), middle, values.end());
                if (depth == 8)
                    destination->pixel<uint8_t>(x, y)[p] = uint8_t(*middle);
                else
                    destination->pixel<uint16_t>(x, y)[p] = uint16_t(*middle);
            }
        }
    return kKXNoError;
}
