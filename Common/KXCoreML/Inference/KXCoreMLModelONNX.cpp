/*
 * Loads, compiles and evaluates ONNX models through the C API of ONNX Runtime.
 * configureWithArchive tries the archive's entries until loadSession has produced a session, which
 * then stays in the members together with its names, value infos and allocator. For evaluation,
 * allocateInputTensors makes tensors in the runtime's memory, evaluateBatch passes them to the
 * session and wrapOutputValue turns the results into tensor storage. compileModelData stands
 * apart: it creates no session and returns the compiled model as data. Runtime objects are
 * released by hand, so most of the order in the code is about who owns what on failure.
 */
#include "Common/KXCoreML/Inference/KXCoreMLModelONNX.h"

#include "Common/KXCoreML/Inference/KXCoreMLONNXRuntime.h"
#include "Common/KXCoreML/Inference/KXCoreMLORTLogCapture.h"
#include "Common/KXCoreML/Inference/KXCoreMLTensorStorageONNX.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXPerfMark.h"

namespace {

// Searched in both directions: by the runtime's type when a model's inputs and outputs are read,
// and by our type when input tensors are allocated. A model that declares a type missing here does
// not load.
constexpr std::pair<KXCoreMLTensorDataType, ONNXTensorElementDataType> kElementTypes[] = {
    {kKXCoreMLTensorFloat32, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT},
    {kKXCoreMLTensorInt16, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16},
    {kKXCoreMLTensorInt32, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32},
    {kKXCoreMLTensorInt64, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64},
    {kKXCoreMLTensorFloat16, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16},
};

/// Outputs are narrower than inputs.
constexpr std::pair<KXCoreMLTensorDataType, ONNXTensorElementDataType> kOutputElementTypes[] = {
    {kKXCoreMLTensorFloat32, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT},
    {kKXCoreMLTensorInt64, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64},
    {kKXCoreMLTensorFloat16, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16},
};

// Takes the table as a reference to an array, so the length is deduced and both tables can be
// passed. A type that is not in the table gives kKXCoreMLTensorNone, which the callers turn into
// kKXErrNotImplemented.
template <size_t kCount>
KXCoreMLTensorDataType
fromElementType(const std::pair<KXCoreMLTensorDataType, ONNXTensorElementDataType> (&table)[kCount],
                ONNXTensorElementDataType type)
{
    for (const auto& [ours, theirs] : table) {
        if (theirs == type)
            return ours;
    }
    return kKXCoreMLTensorNone;
}

ONNXTensorElementDataType toElementType(KXCoreMLTensorDataType type)
{
    for (const auto& [ours, theirs] : kElementTypes) {
        if (ours == type)
            return theirs;
    }
    return ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
}

const OrtApi& api()
{
    return *KXCoreMLONNXRuntimeState().api;
}

/// The names that a session allocated, with the allocator that frees them.
struct SessionNames {
    OrtAllocator* allocator = nullptr;
    std::vector<char*> inputs;
    std::vector<char*> outputs;

    // Must run before the allocator is released, because each name goes back to the allocator that
    // made it. The lists are emptied, so a second call does nothing.
    void free()
    {
        for (std::vector<char*>* names : {&inputs, &outputs}) {
            for (char* name : *names)
                KXCoreMLModelONNX::handleStatus(api().AllocatorFree(allocator, name));
            names->clear();
        }
    }
};

/// Reads the element type and dimensions of one input or output.
int readValueInfo(const OrtTypeInfo* typeInfo, const char* name, KXCoreMLValueInfo& info)
{
    const OrtTensorTypeAndShapeInfo* tensorInfo = nullptr;
    KX_TRY(KXCoreMLModelONNX::handleStatus(api().CastTypeInfoToTensorInfo(typeInfo, &tensorInfo)));
    // For a sequence or map the cast succeeds but leaves a null pointer, so this check is what
    // rejects values that are not tensors. tensorInfo belongs to typeInfo and is not released
    // separately.
    KX_REQUIRE(tensorInfo, kKXErrNotImplemented);
    ONNXTensorElementDataType elementType = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    KX_TRY(KXCoreMLModelONNX::handleStatus(api().GetTensorElementType(tensorInfo, &elementType)));
    const KXCoreMLTensorDataType type = fromElementType(kElementTypes, elementType);
    KX_REQUIRE(type != kKXCoreMLTensorNone, kKXErrNotImplemented);
    size_t rank = 0;
    KX_TRY(KXCoreMLModelONNX::handleStatus(api().GetDimensionsCount(tensorInfo, &rank)));
    KXCoreMLShape shape;
    // Makes room for rank dimensions first, because GetDimensions writes that many values into
    // shape.data(). A free dimension, such as an open batch size, arrives as -1.
    shape.broadcast(int64_t(rank));
    KX_TRY(KXCoreMLModelONNX::handleStatus(api().GetDimensions(tensorInfo, shape.data(), rank)));
    info = KXCoreMLValueInfo(CFString::fromUTF8(name).get(), shape, type);
    return kKXNoError;
}

} // namespace

KXCoreMLModelONNX::~KXCoreMLModelONNX()
{
    releaseSession();
}

// Frees the names first, while their allocator still exists. The moved lists are left empty and
// the pointers are set to null, so calling it again, or without a session, releases nothing.
void KXCoreMLModelONNX::releaseSession()
{
    SessionNames names {mAllocator, std::move(mInputNames), std::move(mOutputNames)};
    names.free();
    if (mSession)
        api().ReleaseSession(mSession);
    // loadSession puts the same allocator into both members; without the comparison it would be
    // released twice.
    if (mTensorAllocator && mTensorAllocator != mAllocator)
        api().ReleaseAllocator(mTensorAllocator);
    if (mAllocator)
        api().ReleaseAllocator(mAllocator);
    mSession = nullptr;
    mAllocator = mTensorAllocator = nullptr;
}

CFStringRef KXCoreMLModelONNX::engine() const
{
    return CFSTR("ort");
}

bool KXCoreMLModelONNX::supportsModelInfo(const KXCoreMLModelInfo& entry, const std::shared_ptr<KXCoreMLDevice>& device,
                                          bool ignoreAllowDeny) const
{
    return entry.type() == kKXCoreMLModelTypeONNX && entry.supportedByDevice(device, ignoreAllowDeny);
}

// Goes through the entries in manifest order and stops once there is a session. A failed load is
// logged and the next entry gets its turn: if the first entry is of another type and the second
// fails to load, the third is tried.
int KXCoreMLModelONNX::configureWithArchive(const KXCoreMLConfigureParams& params,
                                            const std::shared_ptr<KXCoreMLDevice>& device,
                                            KXCoreMLArchiveReader* reader)
{
    KX_REQUIRE(reader && device, kKXErrNoObject);
    for (const KXCoreMLModelInfo& entry : reader->manifest().modelInfos()) {
        if (!supportsModelInfo(entry, device, params.ignoreAllowDeny()))
            continue;
        KX_LOGGED(loadSession(params, device, reader, entry));
        if (mSession)
            break;
    }
    if (mSession)
        return kKXNoError;
    return KX_LOGGED(kKXErrMemory);
}

// Builds the new session entirely in local variables and touches the members only after the last
// step that can fail. A failed load therefore leaves an earlier session as it was.
int KXCoreMLModelONNX::loadSession(const KXCoreMLConfigureParams& params, const std::shared_ptr<KXCoreMLDevice>& device,
                                   KXCoreMLArchiveReader* reader, const KXCoreMLModelInfo& entry)
{
    KX_REQUIRE(reader && device, kKXErrNoObject);
    const KXCoreMLONNXRuntime& runtime = KXCoreMLONNXRuntimeState();

    std::shared_ptr<KXCoreMLDevice> boundDevice;
    OrtSessionOptions* options = nullptr;
    // On success the options belong to this method, so the holder right below takes them before
    // the next step can return.
    KX_TRY(createSessionOptions(device, params, "Loading", reader, entry, boundDevice, &options));
    const std::unique_ptr<OrtSessionOptions, void (*)(OrtSessionOptions*)> optionsHolder(
        options, [](OrtSessionOptions* held) { api().ReleaseSessionOptions(held); });

    CFDataPtr bytes;
    KX_TRY(reader->extractDataCopy(entry.file(), bytes.out()));

    OrtSession* session = nullptr;
    OrtMemoryInfo* memoryInfo = nullptr;
    SessionNames names;
    std::vector<KXCoreMLValueInfo> inputs;
    std::vector<KXCoreMLValueInfo> outputs;
    // Failures inside the lambda only end the lambda, so that the cleanup after it sees which of
    // the objects were already created.
    const int status = [&]() -> int {
        KX_TRY(handleStatus(
            api().CreateSessionFromArray(runtime.env, bytes->bytes(), size_t(bytes->length()), options, &session)));
        KX_REQUIRE(session, kKXErrMemory);
        // The allocator works in CPU memory, so input tensors made with it later can be filled
        // through an ordinary pointer.
        KX_TRY(handleStatus(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memoryInfo)));
        KX_TRY(handleStatus(api().CreateAllocator(session, memoryInfo, &names.allocator)));

        size_t inputCount = 0;
        size_t outputCount = 0;
        KX_TRY(handleStatus(api().SessionGetInputCount(session, &inputCount)));
        KX_TRY(handleStatus(api().SessionGetOutputCount(session, &outputCount)));
        KX_REQUIRE(inputCount > 0 && outputCount > 0, kKXErrGeneric);

        // Lets one loop serve inputs and outputs by holding the API functions for each side. names
        // and infos are references, so what the loop appends ends up in the lists outside the
        // lambda.
        struct Side {
            size_t count;
            OrtStatus* (*name)(const OrtSession*, size_t, OrtAllocator*, char**);
            OrtStatus* (*type)(const OrtSession*, size_t, OrtTypeInfo**);
            std::vector<char*>& names;
            std::vector<KXCoreMLValueInfo>& infos;
        };
        const Side sides[] = {
            {inputCount, api().SessionGetInputName, api().SessionGetInputTypeInfo, names.inputs, inputs},
            {outputCount, api().SessionGetOutputName, api().SessionGetOutputTypeInfo, names.outputs, outputs},
        };
        for (const Side& side : sides) {
            for (size_t i = 0; i < side.count; ++i) {
                char* name = nullptr;
                KX_TRY(handleStatus(side.name(session, i, names.allocator, &name)));
                // Stored before the next call that can fail, so names.free() also covers this
                // name.
                side.names.push_back(name);
                OrtTypeInfo* typeInfo = nullptr;
                KX_TRY(handleStatus(side.type(session, i, &typeInfo)));
                KXCoreMLValueInfo info;
                // The status is kept and checked only after typeInfo has been released; a KX_TRY
                // around this call would leak it.
                const int read = readValueInfo(typeInfo, name, info);
                api().ReleaseTypeInfo(typeInfo);
                KX_TRY(read);
                side.infos.push_back(std::move(info));
            }
        }
        return kKXNoError;
    }();
    // Needed only to create the allocator, so it is released on success and failure alike.
    if (memoryInfo)
        api().ReleaseMemoryInfo(memoryInfo);
    // Undoes the partial load. The names need their allocator, so it is released after them.
    if (status != kKXNoError) {
        names.free();
        if (session)
            api().ReleaseSession(session);
        if (names.allocator)
            api().ReleaseAllocator(names.allocator);
        return KX_LOGGED(status);
    }

    // Has to come before the assignments, which would otherwise overwrite the only pointers to the
    // old session and its names.
    releaseSession();
    mSession = session;
    mAllocator = mTensorAllocator = names.allocator;
    mInputNames = std::move(names.inputs);
    mOutputNames = std::move(names.outputs);
    mInputInfos = std::move(inputs);
    mOutputInfos = std::move(outputs);
    mDevice = std::move(boundDevice);
    // The size of the archive on disk serves as the estimate; nothing is measured.
    mEstimatedMemory = reader->sizeOnDisk();
    mModelEntry = entry;
    return kKXNoError;
}

// Compiles one entry for the device. On success the caller owns the data in compiled, as detach
// hands over the reference. compiled is set to null at the start, so a call that fails before the
// data is made leaves it null.
int KXCoreMLModelONNX::compileModelData(const KXCoreMLConfigureParams& params,
                                        const std::shared_ptr<KXCoreMLDevice>& device, KXCoreMLArchiveReader* reader,
                                        const KXCoreMLModelInfo& entry, CFDataRef* compiled, KXCoreMLModelType& type)
{
    KX_REQUIRE(compiled, kKXErrBadParam);
    *compiled = nullptr;
    type = kKXCoreMLModelTypeONNX;
    KX_REQUIRE(reader && device, kKXErrNoObject);
    KX_REQUIRE(supportsModelInfo(entry, device, params.ignoreAllowDeny()) && !CFStringToQString(entry.file()).isEmpty(),
               kKXErrBadParam);

    // Lives until the method returns, so a requested capture covers both the creation of the
    // options and the compilation.
    std::optional<KXCoreMLORTLogCaptureScope> capture;
    if (params.diagnosticLogCapture())
        capture.emplace(params.diagnosticLogID(), params.diagnosticLogURL());

    std::shared_ptr<KXCoreMLDevice> boundDevice;
    OrtSessionOptions* options = nullptr;
    KX_TRY(createSessionOptions(device, params, "Compiling", reader, entry, boundDevice, &options));
    const std::unique_ptr<OrtSessionOptions, void (*)(OrtSessionOptions*)> optionsHolder(
        options, [](OrtSessionOptions* held) { api().ReleaseSessionOptions(held); });
    CFDataPtr bytes;
    KX_TRY(reader->extractDataCopy(entry.file(), bytes.out()));

    const KXCoreMLONNXRuntime& runtime = KXCoreMLONNXRuntimeState();
    KX_REQUIRE(runtime.api && runtime.env, kKXErrMemory);
    const OrtCompileApi* compile = api().GetCompileApi();
    KX_REQUIRE(compile, kKXErrNotImplemented);

    OrtModelCompilationOptions* compileOptions = nullptr;
    OrtAllocator* allocator = nullptr;
    void* buffer = nullptr;
    size_t size = 0;
    const int status = [&]() -> int {
        KX_TRY(handleStatus(
            compile->CreateModelCompilationOptionsFromSessionOptions(runtime.env, options, &compileOptions)));
        KX_TRY(handleStatus(compile->ModelCompilationOptions_SetInputModelFromBuffer(compileOptions, bytes->bytes(),
                                                                                     size_t(bytes->length()))));
        // Embeds the execution provider's compiled context in the model itself instead of a
        // separate file, so the single output buffer holds all of it.
        KX_TRY(handleStatus(compile->ModelCompilationOptions_SetEpContextEmbedMode(compileOptions, true)));
        KX_TRY(
            handleStatus(compile->ModelCompilationOptions_SetGraphOptimizationLevel(compileOptions, ORT_ENABLE_BASIC)));
        // Turns a compilation in which no node was compiled into an error; otherwise it would
        // count as a success with nothing gained.
        KX_TRY(handleStatus(
            compile->ModelCompilationOptions_SetFlags(compileOptions, OrtCompileApiFlags_ERROR_IF_NO_NODES_COMPILED)));
        KX_TRY(handleStatus(api().GetAllocatorWithDefaultOptions(&allocator)));
        // Only registers where the result goes. CompileModel fills buffer and size later, so both
        // variables must outlive that call.
        KX_TRY(handleStatus(
            compile->ModelCompilationOptions_SetOutputModelBuffer(compileOptions, allocator, &buffer, &size)));
        KX_TRY(handleStatus(compile->CompileModel(runtime.env, compileOptions)));
        KX_REQUIRE(buffer && size > 0, kKXErrMemory);
        *compiled = CFData::make(buffer, CFIndex(size)).detach();
        KX_REQUIRE(*compiled, kKXErrMemory);
        return kKXNoError;
    }();
    // The buffer came from this allocator and goes back to it. The default allocator itself
    // belongs to the runtime and is not released.
    if (buffer && allocator)
        handleStatus(api().AllocatorFree(allocator, buffer));
    if (compileOptions)
        compile->ReleaseModelCompilationOptions(compileOptions);
    return KX_LOGGED(status);
}

// Uses the passed shapes rather than those in infos, where a free dimension may be -1 and could
// not be allocated. If tensor i fails, values before i keep the tensors they were given.
int KXCoreMLModelONNX::allocateInputTensors(const KXCoreMLValueInfo* infos, const KXCoreMLShape* shapes, uint64_t count,
                                            KXCoreMLFeatureValue* values)
{
    for (uint64_t i = 0; i < count; ++i) {
        const ONNXTensorElementDataType elementType = toElementType(infos[i].dtype());
        KX_REQUIRE(elementType != ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED, kKXErrNotImplemented);
        OrtValue* value = nullptr;
        KX_TRY(handleStatus(api().CreateTensorAsOrtValue(mTensorAllocator, shapes[i].data(), size_t(shapes[i].size()),
                                                         elementType, &value)));
        void* data = nullptr;
        // Nothing else owns the new value yet, so it has to be released by hand on this path.
        if (const int status = handleStatus(api().GetTensorMutableData(value, &data)); status != kKXNoError) {
            api().ReleaseValue(value);
            return KX_LOGGED(status);
        }
        // From here on the storage object holds the runtime value, and data points into that
        // value's memory.
        const auto storage = KXSharedPtrCpp<KXCoreMLTensorStorage>::adopt(
            new KXCoreMLTensorStorageONNX(shapes[i], infos[i].dtype(), value, data));
        values[i].setTensor(KXCoreMLTensor(storage));
    }
    return kKXNoError;
}

// Names and values are matched by position, so inputs must follow the order of mInputNames, and
// neither count may exceed the number of names loaded for its side.
int KXCoreMLModelONNX::evaluateBatch(const KXCoreMLFeatureValue* inputs, uint64_t inputCount,
                                     KXCoreMLFeatureValue* outputs, uint64_t outputCount)
{
    const KXPerfMark mark([] { return std::string("KXCoreMLModelONNX::evaluateBatch"); });

    std::vector<const OrtValue*> values(inputCount, nullptr);
    for (uint64_t i = 0; i < inputCount; ++i) {
        const KXCoreMLTensorStorage* storage = inputs[i].tensor().storage();
        if (!storage)
            continue;
        // Only a tensor made by `allocateInputTensors` lives in the runtime's memory.
        const auto* onnx = dynamic_cast<const KXCoreMLTensorStorageONNX*>(storage);
        KX_REQUIRE(onnx, kKXErrBadParam);
        values[i] = onnx->value();
    }

    // Null entries make Run allocate the outputs itself, so their shapes need not be known
    // beforehand.
    std::vector<OrtValue*> results(outputCount, nullptr);
    KX_TRY(handleStatus(api().Run(mSession, nullptr, mInputNames.data(), values.data(), inputCount, mOutputNames.data(),
                                  outputCount, results.data())));
    for (uint64_t i = 0; i < outputCount; ++i) {
        KXCoreMLTensorStorage* storage = nullptr;
        // wrapOutputValue takes over the value even when it fails, so the slot is emptied first.
        // If output 1 of 3 fails, slots 0 and 1 are null and the loop below releases only slot 2.
        if (const int status = wrapOutputValue(std::exchange(results[i], nullptr), &storage); status != kKXNoError) {
            for (OrtValue* left : results) {
                if (left)
                    api().ReleaseValue(left);
            }
            return KX_LOGGED(status);
        }
        const auto held = KXSharedPtrCpp<KXCoreMLTensorStorage>::adopt(storage);
        outputs[i].setTensor(KXCoreMLTensor(held));
    }
    return kKXNoError;
}

// Takes ownership of value in all cases: on success the new storage holds it, on failure it is
// released here. The caller must not use or release it afterwards.
int KXCoreMLModelONNX::wrapOutputValue(OrtValue* value, KXCoreMLTensorStorage** storage)
{
    *storage = nullptr;
    OrtTensorTypeAndShapeInfo* info = nullptr;
    const int status = [&]() -> int {
        KX_TRY(handleStatus(api().GetTensorTypeAndShape(value, &info)));
        ONNXTensorElementDataType elementType = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
        KX_TRY(handleStatus(api().GetTensorElementType(info, &elementType)));
        // Checked against the narrower table. An int32 output passes when the model is loaded,
        // because kElementTypes has it, but ends here with kKXErrNotImplemented.
        const KXCoreMLTensorDataType type = fromElementType(kOutputElementTypes, elementType);
        KX_REQUIRE(type != kKXCoreMLTensorNone, kKXErrNotImplemented);
        size_t rank = 0;
        KX_TRY(handleStatus(api().GetDimensionsCount(info, &rank)));
        KXCoreMLShape shape;
        shape.broadcast(int64_t(rank));
        KX_TRY(handleStatus(api().GetDimensions(info, shape.data(), rank)));
        void* data = nullptr;
        // Fetched last before the storage is made. The pointer is valid only as long as value
        // exists, which is why the storage receives both.
        KX_TRY(handleStatus(api().GetTensorMutableData(value, &data)));
        *storage = new KXCoreMLTensorStorageONNX(shape, type, value, data);
        return kKXNoError;
    }();
    // Unlike the tensor info in readValueInfo, this one is a separate object and has to be
    // released on success too.
    if (info)
        api().ReleaseTensorTypeAndShapeInfo(info);
    if (status != kKXNoError)
        api().ReleaseValue(value);
    return status;
}
