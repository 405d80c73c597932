/*
 * Builds tiny ONNX models for tests by writing the protobuf wire format by hand. Message appends
 * encoded fields to a byte buffer; the helpers form tensors, value descriptions and attributes
 * with it, and the public functions combine these into a graph that model() wraps and returns as
 * bytes. Names tie a graph together: a node reads what an earlier node, an initializer or a graph
 * input of that name provides, so nodes are added in the order they run. Lengths of weights and
 * values aren't checked against the declared dimensions here.
 */
#include "Tests/Support/OnnxWriter.h"

#include <cstring>

namespace OnnxWriter {
namespace {

// Fields land in the order of the calls, and calling again with the same number adds another
// element of a repeated field. A nested message is copied in, so it must be complete before it is
// added.
class Message {
public:
    Message& varint(int field, uint64_t value)
    {
        key(field, 0);
        raw(value);
        return *this;
    }
    Message& bytes(int field, const QByteArray& data)
    {
        key(field, 2);
        raw(uint64_t(data.size()));
        mBytes += data;
        return *this;
    }
    Message& string(int field, const std::string& text) { return bytes(field, QByteArray::fromStdString(text)); }
    Message& message(int field, const Message& inner) { return bytes(field, inner.mBytes); }
    const QByteArray& data() const { return mBytes; }

private:
    // The field number sits above the three bits of the wire type: field 1 of type 2 gives 0x0a.
    // Field 20 of type 0 gives 160, which already takes two bytes, hence the varint.
    void key(int field, int wireType) { raw(uint64_t(field) << 3 | uint64_t(wireType)); }
    void raw(uint64_t value)
    {
        // Seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes
        // 0xac 0x02. The loop tests at its end so that 0 still writes one byte.
        do {
            const auto byte = uint8_t(value & 0x7f);
            value >>= 7;
            mBytes += char(value ? byte | 0x80 : byte);
        } while (value);
    }

    QByteArray mBytes;
};

// Nests as name and type, the type holding a tensor, the tensor its element type and shape. A
// dimension with a name is symbolic and its `value` is ignored. With no dimensions the shape is
// present but empty, which declares a scalar.
Message valueInfo(const std::string& name, int elementType, const std::vector<Dim>& dims)
{
    Message shape;
    for (const Dim& dim : dims) {
        Message entry;
        if (dim.name.empty())
            entry.varint(1, uint64_t(dim.value));
        else
            entry.string(2, dim.name);
        shape.message(1, entry);
    }
    Message tensor;
    tensor.varint(1, uint64_t(elementType)).message(2, shape);
    Message type;
    type.message(1, tensor);
    Message info;
    info.string(1, name).message(2, type);
    return info;
}

// The product of `dims` must equal the number of values, which are stored as raw bytes in the
// host's order.
Message floatTensor(const std::string& name, const std::vector<int64_t>& dims, const std::vector<float>& values)
{
    Message tensor;
    for (const int64_t dim : dims)
        tensor.varint(1, uint64_t(dim));
    QByteArray raw(int(values.size() * sizeof(float)), '\0');
    if (!values.empty()) // An empty vector's data may be null, which memcpy must not be given.
        std::memcpy(raw.data(), values.data(), size_t(raw.size()));
    tensor.varint(2, 1).string(8, name).bytes(9, raw);
    return tensor;
}

Message int64Tensor(const std::string& name, const std::vector<int64_t>& dims, const std::vector<int64_t>& values)
{
    Message tensor;
    for (const int64_t dim : dims)
        tensor.varint(1, uint64_t(dim));
    QByteArray raw(int(values.size() * sizeof(int64_t)), '\0');
    if (!values.empty()) // An empty vector's data may be null, which memcpy must not be given.
        std::memcpy(raw.data(), values.data(), size_t(raw.size()));
    tensor.varint(2, 7).string(8, name).bytes(9, raw);
    return tensor;
}

/// A node that yields a fixed tensor.
Message constantNode(const std::string& output, const Message& tensor)
{
    // The attribute states its type, 4 for a tensor, besides the tensor itself. Other nodes know
    // the result by `output`, not by the tensor's own name.
    Message attribute;
    attribute.string(1, "value").message(5, tensor).varint(20, 4);
    Message node;
    node.string(2, output).string(4, "Constant").message(5, attribute);
    return node;
}

Message intsAttribute(const std::string& name, const std::vector<int64_t>& values)
{
    Message attribute;
    attribute.string(1, name);
    for (const int64_t value : values)
        attribute.varint(8, uint64_t(value));
    attribute.varint(20, 7);
    return attribute;
}

QByteArray model(const Message& graph)
{
    // The operator set version decides the form of the nodes: at 13 ReduceMean takes its axes as
    // an attribute, whereas from 18 on they are an input. Raising it means going through the nodes
    // built below.
    Message opset;
    opset.string(1, "").varint(2, 13);
    Message model;
    model.varint(1, 8).message(8, opset).message(7, graph);
    return model.data();
}

/// A graph of one 1x1 convolution of three channels into one, from `input` to `output`, with the weights "W" and the
/// bias "B"; the caller adds the graph's inputs and outputs.
Message threeChannelsToOne(const std::string& name, const std::string& input, const std::string& output,
                           const std::vector<float>& weights, float bias)
{
    Message node;
    node.string(1, input).string(1, "W").string(1, "B").string(2, output).string(4, "Conv");
    node.message(5, intsAttribute("kernel_shape", {1, 1}));
    Message graph;
    graph.message(1, node).string(2, name);
    // Output channels come first, then input channels. Weights of 0.5, 0.25 and 0.25 with a bias
    // of -0.5 turn a pixel of (1, 0, 0) into 0; nothing clamps the result.
    graph.message(5, floatTensor("W", {1, 3, 1, 1}, weights));
    graph.message(5, floatTensor("B", {1}, {bias}));
    return graph;
}

/// The input "X" and the output "Y" of an upscale by `factor`: a fixed dimension grows by it, a named one becomes a
/// dimension of its own.
void addScaledInputAndOutput(Message& graph, int channels, int factor, const std::vector<Dim>& spatial)
{
    std::vector<Dim> in {{1}, {channels}};
    std::vector<Dim> out {{1}, {channels}};
    // With a factor of 2 a fixed 64 becomes 128, while "H" becomes "H_out": reusing "H" would
    // declare the output as high as the input.
    for (const Dim& dim : spatial) {
        in.push_back(dim);
        out.push_back(dim.name.empty() ? Dim {dim.value * factor} : Dim {0, dim.name + "_out"});
    }
    graph.message(11, valueInfo("X", 1, in));
    graph.message(12, valueInfo("Y", 1, out));
}

} // namespace

QByteArray convolution(const std::vector<float>& kernel, int size, float bias)
{
    // The declared output is as large as the input, which takes an odd `size`: in + 2 * pad - size
    // + 1 is `in` for 3 with a pad of 1, but in + 1 for 2. `kernel` holds size * size values, row
    // by row.
    const int pad = size / 2;
    Message node;
    node.string(1, "X").string(1, "W").string(1, "B").string(2, "Y").string(4, "Conv");
    node.message(5, intsAttribute("kernel_shape", {size, size}));
    node.message(5, intsAttribute("pads", {pad, pad, pad, pad}));
    Message graph;
    graph.message(1, node).string(2, "convolution");
    graph.message(5, floatTensor("W", {1, 1, size, size}, kernel));
    graph.message(5, floatTensor("B", {1}, {bias}));
    graph.message(11, valueInfo("X", 1, {{1}, {1}, {0, "H"}, {0, "W"}}));
    graph.message(12, valueInfo("Y", 1, {{1}, {1}, {0, "H"}, {0, "W"}}));
    return model(graph);
}

QByteArray identity(const std::vector<Dim>& shape, int elementType)
{
    Message node;
    node.string(1, "X").string(2, "Y").string(4, "Identity");
    Message graph;
    graph.message(1, node).string(2, "identity");
    graph.message(11, valueInfo("X", elementType, shape));
    graph.message(12, valueInfo("Y", elementType, shape));
    return model(graph);
}

QByteArray sequenceLength()
{
    Message node;
    node.string(1, "S").string(2, "N").string(4, "SequenceLength");
    Message graph;
    graph.message(1, node).string(2, "sequence_length");
    // The sequence's elements are float tensors without a declared shape, so tensors of differing
    // shapes fit.
    Message element;
    element.message(1, Message().varint(1, 1));
    Message sequence;
    sequence.message(1, element);
    Message type;
    type.message(4, sequence);
    Message input;
    input.string(1, "S").message(2, type);
    graph.message(11, input);
    graph.message(12, valueInfo("N", 7, {}));
    return model(graph);
}

QByteArray identityNamed(const std::string& input, const std::string& output, const std::vector<Dim>& shape,
                         int elementType)
{
    Message node;
    node.string(1, input).string(2, output).string(4, "Identity");
    Message graph;
    graph.message(1, node).string(2, "identity");
    graph.message(11, valueInfo(input, elementType, shape));
    graph.message(12, valueInfo(output, elementType, shape));
    return model(graph);
}

QByteArray settingsRegressor(int channels, int size, int outputs, const std::vector<float>& weights,
                             const std::vector<float>& bias)
{
    // The pool reduces [1, C, size, size] to [1, C, 1, 1], Flatten makes that [1, C], and Gemm
    // yields F * W + B. `weights` therefore has a row per channel: means of 0.5, 0 and 1 with {1,
    // 2, 0, 0, 4, -1} and a bias of {0, 0.5} give 4.5 and 0.5.
    Message pool;
    pool.string(1, "image").string(2, "P").string(4, "GlobalAveragePool");
    Message flatten;
    flatten.string(1, "P").string(2, "F").string(4, "Flatten");
    Message gemm;
    gemm.string(1, "F").string(1, "W").string(1, "B").string(2, "settings").string(4, "Gemm");
    Message graph;
    graph.message(1, pool).message(1, flatten).message(1, gemm).string(2, "settings_regressor");
    graph.message(5, floatTensor("W", {channels, outputs}, weights));
    graph.message(5, floatTensor("B", {outputs}, bias));
    graph.message(11, valueInfo("image", 1, {{1}, {channels}, {size}, {size}}));
    graph.message(12, valueInfo("settings", 1, {{1}, {outputs}}));
    return model(graph);
}

QByteArray upscale(int channels, int factor, const std::vector<Dim>& spatial)
{
    Message node;
    // Resize takes its scales as the third input, so the entry before "S" holds the place of the
    // second and must stay.
    node.string(1, "X").string(1, "").string(1, "S").string(2, "Y").string(4, "Resize");
    Message mode;
    mode.string(1, "mode").bytes(4, "nearest").varint(20, 3);
    node.message(5, mode);
    Message graph;
    graph.message(1, node).string(2, "upscale");
    // Batch and channels keep a scale of 1. With nearest sampling and a whole factor each pixel
    // becomes a block of factor by factor equal pixels.
    graph.message(5, floatTensor("S", {4}, {1, 1, float(factor), float(factor)}));
    addScaledInputAndOutput(graph, channels, factor, spatial);
    return model(graph);
}

QByteArray upscaleRefined(int channels, int factor, const std::vector<Dim>& spatial, int hidden)
{
    Message resize;
    resize.string(1, "X").string(1, "").string(1, "S").string(2, "U0").string(4, "Resize");
    Message mode;
    mode.string(1, "mode").bytes(4, "nearest").varint(20, 3);
    resize.message(5, mode);
    Message graph;
    graph.message(1, resize).string(2, "upscale_refined");
    graph.message(5, floatTensor("S", {4}, {1, 1, float(factor), float(factor)}));
    const std::vector<int> widths
        = hidden > 0 ? std::vector<int> {channels, hidden, channels} : std::vector<int> {channels, channels};
    for (size_t layer = 0; layer + 1 < widths.size(); ++layer) {
        const int in = widths[layer];
        const int out = widths[layer + 1];
        const std::string n = std::to_string(layer);
        // The last layer must write the graph's output: with two layers the chain is U0, U1, Y,
        // with one it is U0, Y.
        const std::string result = layer + 2 == widths.size() ? "Y" : "U" + std::to_string(layer + 1);
        Message conv;
        conv.string(1, "U" + n).string(1, "W" + n).string(1, "B" + n).string(2, result).string(4, "Conv");
        conv.message(5, intsAttribute("kernel_shape", {3, 3}));
        conv.message(5, intsAttribute("pads", {1, 1, 1, 1}));
        std::vector<float> weights(size_t(in * out * 9));
        // Each channel passes through unchanged: the weight is 1 at the centre (4 of 9) of the
        // kernel from input c to output c. With 3 inputs, c = 1 gives (1 * 3 + 1) * 9 + 4 = 40. If
        // `hidden` is above 0 but smaller than `channels`, the channels beyond it come out as 0.
        for (int c = 0; c < std::min(in, out); ++c)
            weights[size_t((c * in + c) * 9 + 4)] = 1;
        graph.message(1, conv);
        graph.message(5, floatTensor("W" + n, {out, in, 3, 3}, weights));
        graph.message(5, floatTensor("B" + n, {out}, std::vector<float>(size_t(out))));
    }
    addScaledInputAndOutput(graph, channels, factor, spatial);
    return model(graph);
}

QByteArray panoptic(const PanopticDetections& detections)
{
    const auto count = int64_t(detections.scores.size());
    // The semantic output is the image itself, so a test sets it through the input, while the
    // detections are constants whatever the image.
    Message identity;
    identity.string(1, "image").string(2, "semantic").string(4, "Identity");
    Message graph;
    graph.message(1, identity);
    // Boxes, classes and scores are each counted from their own vector, so detections of unequal
    // lengths still give a model whose declared shapes fit these. `boxes` must hold a multiple of
    // four values. The masks go by the number of scores: two scores with masks of 4 by 6 take 48
    // values.
    const auto boxCount = int64_t(detections.boxes.size() / 4);
    const auto classCount = int64_t(detections.classes.size());
    graph.message(1, constantNode("boxes", floatTensor("boxes_value", {boxCount, 4}, detections.boxes)));
    graph.message(1, constantNode("classes", int64Tensor("classes_value", {classCount}, detections.classes)));
    graph.message(1, constantNode("scores", floatTensor("scores_value", {count}, detections.scores)));
    graph.message(1,
                  constantNode("masks", floatTensor("masks_value", {count, 1, detections.maskRows, detections.maskCols},
                                                    detections.masks)));
    graph.string(2, "panoptic");
    graph.message(11, valueInfo("image", 1, {{3}, {0, "H"}, {0, "W"}}));
    graph.message(12, valueInfo("semantic", 1, {{3}, {0, "H"}, {0, "W"}}));
    graph.message(12, valueInfo("boxes", 1, {{boxCount}, {4}}));
    graph.message(12, valueInfo("classes", 7, {{classCount}}));
    graph.message(12, valueInfo("scores", 1, {{count}}));
    graph.message(12, valueInfo("masks", 1, {{count}, {1}, {detections.maskRows}, {detections.maskCols}}));
    return model(graph);
}

QByteArray constants(const std::string& input, const std::vector<Dim>& inputShape,
                     const std::vector<ConstantOutput>& outputs)
{
    return constantsOf({{input, inputShape}}, outputs);
}

QByteArray constantsOf(const std::vector<std::pair<std::string, std::vector<Dim>>>& inputs,
                       const std::vector<ConstantOutput>& outputs)
{
    // No node reads the inputs; they are declared so that a caller can feed them, and the outputs
    // don't depend on them. The suffix "_value" keeps the tensor's name apart from the output's.
    Message graph;
    for (const ConstantOutput& output : outputs)
        graph.message(1, constantNode(output.name, floatTensor(output.name + "_value", output.shape, output.values)));
    graph.string(2, "constants");
    for (const auto& [input, inputShape] : inputs)
        graph.message(11, valueInfo(input, 1, inputShape));
    for (const ConstantOutput& output : outputs) {
        std::vector<Dim> dims;
        for (const int64_t dim : output.shape)
            dims.push_back({dim});
        graph.message(12, valueInfo(output.name, 1, dims));
    }
    return model(graph);
}

QByteArray pointwise(int inChannels, int outChannels, const std::vector<float>& weights, const std::vector<float>& bias,
                     const std::vector<Dim>& spatial)
{
    Message node;
    node.string(1, "X").string(1, "W").string(1, "B").string(2, "Y").string(4, "Conv");
    node.message(5, intsAttribute("kernel_shape", {1, 1}));
    Message graph;
    graph.message(1, node).string(2, "pointwise");
    // Rows are output channels here, the reverse of settingsRegressor: output o is the sum of
    // weights[o * inChannels + i] times input i, plus bias[o]. With two channels each way, {0, 1,
    // 1, 0} swaps them.
    graph.message(5, floatTensor("W", {outChannels, inChannels, 1, 1}, weights));
    graph.message(5, floatTensor("B", {outChannels}, bias));
    std::vector<Dim> in {{1}, {inChannels}};
    std::vector<Dim> out {{1}, {outChannels}};
    in.insert(in.end(), spatial.begin(), spatial.end());
    out.insert(out.end(), spatial.begin(), spatial.end());
    graph.message(11, valueInfo("X", 1, in));
    graph.message(12, valueInfo("Y", 1, out));
    return model(graph);
}

QByteArray latentDecoder(int inChannels, int outChannels, const std::vector<float>& weights,
                         const std::vector<float>& bias, int size, int factor)
{
    // The channels are mixed on the small grid and the result is enlarged afterwards: size 8 with
    // a factor of 8 gives an image of 64 by 64.
    Message conv;
    conv.string(1, "latents").string(1, "W").string(1, "B").string(2, "C").string(4, "Conv");
    conv.message(5, intsAttribute("kernel_shape", {1, 1}));
    Message resize;
    resize.string(1, "C").string(1, "").string(1, "S").string(2, "image").string(4, "Resize");
    Message mode;
    mode.string(1, "mode").bytes(4, "nearest").varint(20, 3);
    resize.message(5, mode);
    Message graph;
    graph.message(1, conv).message(1, resize).string(2, "latent_decoder");
    graph.message(5, floatTensor("W", {outChannels, inChannels, 1, 1}, weights));
    graph.message(5, floatTensor("B", {outChannels}, bias));
    graph.message(5, floatTensor("S", {4}, {1, 1, float(factor), float(factor)}));
    graph.message(11, valueInfo("latents", 1, {{1}, {inChannels}, {size}, {size}}));
    graph.message(12, valueInfo("image", 1, {{1}, {outChannels}, {size * factor}, {size * factor}}));
    return model(graph);
}

QByteArray promptEcho(const std::vector<std::pair<std::string, std::vector<Dim>>>& inputs, const std::string& prompt,
                      const std::string& negative, float negativeWeight, const std::string& output,
                      const std::vector<int64_t>& shape)
{
    Message graph;
    // Each element of the output is mean(prompt) + negativeWeight * mean(negative): means of 0.5
    // and 0.2 with a weight of -1 give 0.3. `prompt` and `negative` must be among `inputs`, and no
    // input may take one of the inner names such as "MP" or "S".
    Message meanPrompt;
    meanPrompt.string(1, prompt).string(2, "MP").string(4, "ReduceMean");
    Message meanNegative;
    meanNegative.string(1, negative).string(2, "MN").string(4, "ReduceMean");
    Message weigh;
    weigh.string(1, "MN").string(1, "K").string(2, "WN").string(4, "Mul");
    Message sum;
    sum.string(1, "MP").string(1, "WN").string(2, "S").string(4, "Add");
    // Adding to a tensor of zeros spreads the sum over `shape`. ReduceMean without axes keeps the
    // rank with dimensions of 1, so neither averaged input may have a higher rank than `shape`, or
    // the output would gain dimensions.
    Message spread;
    spread.string(1, "Z").string(1, "S").string(2, output).string(4, "Add");
    graph.message(1, meanPrompt).message(1, meanNegative).message(1, weigh).message(1, sum).message(1, spread);
    graph.string(2, "prompt_echo");
    int64_t count = 1;
    for (const int64_t d : shape)
        count *= d;
    graph.message(5, floatTensor("K", {1}, {negativeWeight}));
    graph.message(5, floatTensor("Z", shape, std::vector<float>(size_t(count), 0.0f)));
    for (const auto& [input, inputShape] : inputs)
        graph.message(11, valueInfo(input, 1, inputShape));
    std::vector<Dim> dims;
    for (const int64_t d : shape)
        dims.push_back({d});
    graph.message(12, valueInfo(output, 1, dims));
    return model(graph);
}

QByteArray subjectSelector(int size, int promptSize, const std::vector<float>& weights, float bias)
{
    // The mask is computed from "input" alone; "prompt" is declared, and so can be fed, but has no
    // effect on it.
    Message graph = threeChannelsToOne("subject_selector", "input", "mask", weights, bias);
    graph.message(11, valueInfo("input", 1, {{1}, {3}, {size}, {size}}));
    graph.message(11, valueInfo("prompt", 1, {{1}, {1}, {promptSize}, {promptSize}}));
    graph.message(12, valueInfo("mask", 1, {{1}, {1}, {size}, {size}}));
    return model(graph);
}

QByteArray matting(int size, const std::vector<float>& weights, float bias)
{
    Message graph = threeChannelsToOne("matting", "image", "alpha", weights, bias);
    graph.message(11, valueInfo("image", 1, {{1}, {3}, {size}, {size}}));
    graph.message(11, valueInfo("trimap", 1, {{1}, {3}, {size}, {size}}));
    graph.message(12, valueInfo("alpha", 1, {{1}, {1}, {size}, {size}}));
    return model(graph);
}

QByteArray promptedMatting(int size, const std::vector<float>& weights, float bias)
{
    // Here the alpha comes from "prompt" and the image has no effect, so the result shows what was
    // passed as the prompt.
    Message graph = threeChannelsToOne("matting", "prompt", "alpha", weights, bias);
    graph.message(11, valueInfo("image", 1, {{1}, {3}, {size}, {size}}));
    graph.message(11, valueInfo("prompt", 1, {{1}, {3}, {size}, {size}}));
    graph.message(12, valueInfo("alpha", 1, {{1}, {1}, {size}, {size}}));
    return model(graph);
}

QByteArray segmentAnythingEncoder()
{
    Message mean;
    // Averaging over height and width leaves [1, 3, 1, 1], the mean of each channel, because
    // ReduceMean keeps reduced dimensions unless told otherwise.
    mean.string(1, "image").string(2, "image_embeddings").string(4, "ReduceMean");
    mean.message(5, intsAttribute("axes", {2, 3}));
    Message graph;
    graph.message(1, mean).string(2, "segment_anything_encoder");
    graph.message(11, valueInfo("image", 1, {{1}, {3}, {1024}, {1024}}));
    graph.message(12, valueInfo("image_embeddings", 1, {{1}, {3}, {1}, {1}}));
    return model(graph);
}

// Each value of the first mask is radius² minus the squared distance to the mean of the given
// points, thus above 0 inside the circle. Points (2, 3) and (4, 3) centre it at (3, 3); with
// radius 2 the pixel (4, 3) gives 3, (5, 3) gives 0 and (6, 3) gives -5. Coordinates count in mask
// pixels, and the inputs other than the coordinates have no effect.
QByteArray segmentAnythingDecoder(int rows, int cols, float radius, int channels)
{
    const auto node = [](std::vector<std::string> inputs, const std::string& output, const std::string& op) {
        Message made;
        for (const std::string& input : inputs)
            made.string(1, input);
        made.string(2, output).string(4, op);
        return made;
    };
    Message axis;
    axis.string(1, "axis").varint(3, 1).varint(20, 2);
    Message graph;
    Message centre = node({"point_coords"}, "C", "ReduceMean");
    centre.message(5, intsAttribute("axes", {1}));
    Message keep;
    keep.string(1, "keepdims").varint(3, 0).varint(20, 2);
    centre.message(5, keep);
    graph.message(1, centre);
    Message px = node({"C", "I0"}, "PX", "Gather");
    px.message(5, axis);
    Message py = node({"C", "I1"}, "PY", "Gather");
    py.message(5, axis);
    graph.message(1, px).message(1, py);
    // As [1, 1, 1, 1] the centre broadcasts against the column grid [1, 1, 1, cols] and the row
    // grid [1, 1, rows, 1]; adding the two squares fills [1, 1, rows, cols].
    graph.message(1, node({"PX", "S4"}, "PXr", "Reshape")).message(1, node({"PY", "S4"}, "PYr", "Reshape"));
    graph.message(1, node({"XG", "PXr"}, "DX", "Sub")).message(1, node({"DX", "DX"}, "DX2", "Mul"));
    graph.message(1, node({"YG", "PYr"}, "DY", "Sub")).message(1, node({"DY", "DY"}, "DY2", "Mul"));
    graph.message(1, node({"DX2", "DY2"}, "D", "Add"));
    graph.message(1, node({"R2", "D"}, channels > 1 ? "L" : "masks", "Sub"));
    // Channel 0 is the circle and the rest are its negation: 3 channels give L, N, N, so reading
    // the wrong channel yields the inverted mask.
    if (channels > 1) {
        graph.message(1, node({"L"}, "N", "Neg"));
        std::vector<std::string> parts {"L"};
        for (int c = 1; c < channels; ++c)
            parts.push_back("N");
        Message concat = node(parts, "masks", "Concat");
        concat.message(5, axis);
        graph.message(1, concat);
    }
    graph.string(2, "segment_anything_decoder");
    std::vector<float> xs(static_cast<size_t>(cols));
    std::vector<float> ys(static_cast<size_t>(rows));
    for (int x = 0; x < cols; ++x)
        xs[size_t(x)] = float(x);
    for (int y = 0; y < rows; ++y)
        ys[size_t(y)] = float(y);
    graph.message(5, floatTensor("XG", {1, 1, 1, cols}, xs));
    graph.message(5, floatTensor("YG", {1, 1, rows, 1}, ys));
    graph.message(5, floatTensor("R2", {1}, {radius * radius}));
    // Scalar indices make Gather drop the axis it picks from, which turns the centre's [1, 2] into
    // [1] for each coordinate.
    graph.message(5, int64Tensor("I0", {}, {0}));
    graph.message(5, int64Tensor("I1", {}, {1}));
    graph.message(5, int64Tensor("S4", {4}, {1, 1, 1, 1}));
    graph.message(11, valueInfo("image_embeddings", 1, {{1}, {3}, {1}, {1}}));
    graph.message(11, valueInfo("point_coords", 1, {{1}, {0, "n"}, {2}}));
    graph.message(11, valueInfo("point_labels", 1, {{1}, {0, "n"}}));
    graph.message(11, valueInfo("mask_input", 1, {{1}, {1}, {256}, {256}}));
    graph.message(11, valueInfo("has_mask_input", 1, {{1}}));
    graph.message(11, valueInfo("orig_im_size", 1, {{2}}));
    graph.message(12, valueInfo("masks", 1, {{1}, {channels}, {rows}, {cols}}));
    return model(graph);
}

} // namespace OnnxWriter
