#pragma once

#include <QByteArray>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/// Writes the protobuf bytes of tiny ONNX models, so that tests need no model files.
namespace OnnxWriter {

/// A dimension of a declared shape: a size, or a name for a free one.
struct Dim {
    int64_t value = 0;
    std::string name;
};

/// One float32 convolution of a [1, 1, H, W] input with a kernel of odd size, zero padded so that the output has the
/// input's size. H and W are free.
QByteArray convolution(const std::vector<float>& kernel, int size, float bias);
/// Y = X, for an input of the given shape.
QByteArray identity(const std::vector<Dim>& shape, int elementType = 1);
/// The length of a sequence of float tensors: an input that is not a tensor.
QByteArray sequenceLength();
/// The same with names of the caller's: `output` = `input`.
QByteArray identityNamed(const std::string& input, const std::string& output, const std::vector<Dim>& shape,
                         int elementType = 1);
/// A regressor of settings from an image: the mean of each channel of an "image" input of [1, channels, size, size],
/// times `weights` (channels rows of `outputs`) plus `bias`, as a "settings" output of [1, outputs].
QByteArray settingsRegressor(int channels, int size, int outputs, const std::vector<float>& weights,
                             const std::vector<float>& bias);
/// Nearest-neighbour upscaling of a [1, C, H, W] input by an integer factor.
QByteArray upscale(int channels, int factor, const std::vector<Dim>& spatial);
/// The same followed by 3 × 3 convolutions, of every channel to every channel, whose only non-zero weights are the
/// centre of a channel to itself: the output is still the nearest-neighbour upscaling, at the cost of a small real
/// network. With `hidden` above 0 there are two, through that many channels (the first `channels` of them carry the
/// image).
QByteArray upscaleRefined(int channels, int factor, const std::vector<Dim>& spatial, int hidden = 0);

/// The fixed detections of a panoptic model: N boxes (x1, y1, x2, y2), N object classes, N scores and N masks of
/// maskRows × maskCols.
struct PanopticDetections {
    std::vector<float> boxes;
    std::vector<int64_t> classes;
    std::vector<float> scores;
    std::vector<float> masks;
    int64_t maskRows = 1;
    int64_t maskCols = 1;
};
/// A panoptic segmentation model: an "image" input of [3, H, W]; outputs "semantic" (the input itself, so that the
/// channel with the largest value after the mean wins), then the detections as constants.
QByteArray panoptic(const PanopticDetections& detections);

/// A float output of fixed values.
struct ConstantOutput {
    std::string name;
    std::vector<int64_t> shape;
    std::vector<float> values;
};
/// A model of one float input that it doesn't read, whose outputs are fixed: a stand-in for a detector whose answer the
/// test knows.
QByteArray constants(const std::string& input, const std::vector<Dim>& inputShape,
                     const std::vector<ConstantOutput>& outputs);
/// The same with several unread inputs, each a name and a shape.
QByteArray constantsOf(const std::vector<std::pair<std::string, std::vector<Dim>>>& inputs,
                       const std::vector<ConstantOutput>& outputs);

/// "latents" (1, in, size, size) through a 1 × 1 convolution, then enlarged `factor` times by repetition, to
/// "image" (1, out, size × factor, size × factor).
QByteArray latentDecoder(int inChannels, int outChannels, const std::vector<float>& weights,
                         const std::vector<float>& bias, int size, int factor);

/// Reads `inputs` (among them `prompt` and `negative`) and gives `output` of `shape`, every element the mean of
/// `prompt` plus `negativeWeight` times the mean of `negative`.
QByteArray promptEcho(const std::vector<std::pair<std::string, std::vector<Dim>>>& inputs, const std::string& prompt,
                      const std::string& negative, float negativeWeight, const std::string& output,
                      const std::vector<int64_t>& shape);

/// A 1 × 1 convolution of a [1, inChannels, spatial...] input: output channel o is the sum over c of
/// weights[o × inChannels + c] × input channel c, plus bias[o].
QByteArray pointwise(int inChannels, int outChannels, const std::vector<float>& weights, const std::vector<float>& bias,
                     const std::vector<Dim>& spatial);

/// A subject selector: "input" [1, 3, size, size] and an unread "prompt" [1, 1, promptSize, promptSize]; its "mask"
/// [1, 1, size, size] is the input's channels weighed by `weights` plus `bias`.
QByteArray subjectSelector(int size, int promptSize, const std::vector<float>& weights, float bias);

/// An image-matting model of tiles: "image" and an unread "trimap", both [1, 3, size, size]; its "alpha"
/// [1, 1, size, size] is the image's channels weighed by `weights` plus `bias`.
QByteArray matting(int size, const std::vector<float>& weights, float bias);

/// An image-matting model of the whole photo: "image" and "prompt" (the selection), both [1, 3, size, size]; its
/// "alpha" [1, 1, size, size] is the prompt's channels weighed by `weights` plus `bias`.
QByteArray promptedMatting(int size, const std::vector<float>& weights, float bias);

/// A segment-anything image encoder: "image" [1, 3, 1024, 1024]; its "image_embeddings" [1, 3, 1, 1] are the channel
/// means.
QByteArray segmentAnythingEncoder();
/// A segment-anything prompt decoder over a working rectangle of cols × rows, with the inputs of the real one
/// ("image_embeddings" [1, 3, 1, 1], "point_coords" [1, n, 2], "point_labels" [1, n], "mask_input" [1, 1, 256, 256],
/// "has_mask_input" [1], "orig_im_size" [2]). Its "masks" [1, channels, rows, cols] are, in channel 0, radius² minus
/// the squared distance of the pixel (x, y) from the mean of the prompt's points: positive within `radius` of a point
/// or of a box's centre. Further channels hold the opposite.
QByteArray segmentAnythingDecoder(int rows, int cols, float radius, int channels = 1);
} // namespace OnnxWriter
