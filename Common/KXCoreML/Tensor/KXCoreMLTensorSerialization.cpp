/*
 * Converts named tensors to CF dictionaries and back. Writing makes one dictionary per tensor,
 * with its type as text, its dimensions as numbers and its elements as raw bytes. Reading goes the
 * other way and checks type, shape and byte count against each other before it allocates and
 * copies. The functions share only the constant keys and the type table, which both directions
 * use, so a changed entry makes dictionaries written before the change unreadable.
 */
#include "Common/KXCoreML/Tensor/KXCoreMLTensorSerialization.h"

#include "Platform/Core/KXErrors.h"

#include <cstring>
#include <utility>

namespace {

constexpr CFStringRef kTypeKey = CFSTR("dtype");
constexpr CFStringRef kShapeKey = CFSTR("shape");
constexpr CFStringRef kDataKey = CFSTR("data");

// Both directions search this table: a type that is not listed is written as "none" and reads back
// as kKXCoreMLTensorNone.
constexpr std::pair<KXCoreMLTensorDataType, const char*> kTypeNames[] = {
    {kKXCoreMLTensorFloat16, "float16"}, {kKXCoreMLTensorFloat32, "float32"}, {kKXCoreMLTensorFloat64, "float64"},
    {kKXCoreMLTensorInt16, "int16"},     {kKXCoreMLTensorInt32, "int32"},     {kKXCoreMLTensorInt64, "int64"},
};

} // namespace

CFMutableDictionaryPtr
KXCoreMLTensorSerialization::createFeatureValuesDictionary(const std::vector<KXCoreMLFeatureValue>& values)
{
    CFMutableDictionaryPtr dictionary = CFDictionary::make();
    for (const KXCoreMLFeatureValue& value : values) {
        // For a tensor without data createTensorDictionary returns null, so this test keeps null
        // from being stored under a name.
        if (value.name() && value.tensor().data())
            dictionary->set(value.name(), createTensorDictionary(value));
    }
    return dictionary;
}

CFMutableDictionaryPtr KXCoreMLTensorSerialization::createTensorDictionary(const KXCoreMLFeatureValue& value)
{
    const KXCoreMLTensor& tensor = value.tensor();
    if (!tensor.data())
        return nullptr;
    return CFDictionary::make({
        {kTypeKey, dataTypeString(tensor.dtype())},
        {kShapeKey, createShapeArray(tensor.shape())},
        {kDataKey, CFData::make(tensor.data(), tensor.byteCount())},
    });
}

CFMutableArrayPtr KXCoreMLTensorSerialization::createShapeArray(const KXCoreMLShape& shape)
{
    CFMutableArrayPtr array = CFArray::make();
    for (const int64_t dimension : shape)
        array->append(createNumber(dimension));
    return array;
}

CFNumberPtr KXCoreMLTensorSerialization::createNumber(int64_t value)
{
    return CFNumber::makeInteger(value);
}

int KXCoreMLTensorSerialization::featureValuesFromDictionary(CFDictionaryRef dictionary,
                                                             std::vector<KXCoreMLFeatureValue>& values)
{
    // Cleared before the null check, so that a null dictionary also leaves an empty list and not
    // the caller's old values.
    values.clear();
    KX_REQUIRE(dictionary, kKXErrNoObject);
    for (const auto& [name, entry] : *dictionary) {
        KXCoreMLFeatureValue value;
        KX_TRY(tensorFromDictionary(name, CFCast<CFDictionary>(entry), value));
        values.push_back(std::move(value));
    }
    return kKXNoError;
}

int KXCoreMLTensorSerialization::tensorFromDictionary(CFStringRef name, CFDictionaryRef dictionary,
                                                      KXCoreMLFeatureValue& value)
{
    KX_REQUIRE(name && dictionary, kKXErrNoObject);
    const KXCoreMLTensorDataType type = dataTypeFromString(dictionary->get<CFStringRef>(kTypeKey));
    const auto dimensions = dictionary->get<CFArrayRef>(kShapeKey);
    const auto data = dictionary->get<CFDataRef>(kDataKey);
    KX_REQUIRE(KXCoreMLTensorDataTypeValid(type) && dimensions && data, kKXErrBadParam);

    KXCoreMLShape shape;
    KX_TRY(shapeFromArray(dimensions, shape));
    // The copy below takes its length from the data, so that must equal the tensor's size exactly.
    // A 3 x 2 x 2 float32 tensor needs 12 * 4 = 48 bytes; 47 or 49 are refused. A shape without a
    // valid size gives an empty optional, which equals no length and is refused too.
    KX_REQUIRE(KXCoreMLTensorByteCount(shape, type) == size_t(data->length()), kKXErrBadParam);

    KXCoreMLTensor tensor(shape, type);
    KX_REQUIRE(tensor.data(), kKXErrMemory);
    std::memcpy(tensor.data(), data->bytes(), data->length());
    value = KXCoreMLFeatureValue(name, std::move(tensor));
    return kKXNoError;
}

int KXCoreMLTensorSerialization::shapeFromArray(CFArrayRef array, KXCoreMLShape& shape)
{
    shape.clear();
    KX_REQUIRE(array, kKXErrNoObject);
    shape.resize(array->count());
    for (CFIndex i = 0; i < array->count(); ++i) {
        const auto dimension = array->get<int64_t>(i);
        // Zero is refused like a negative count. The shape then keeps its full length with only
        // the earlier dimensions filled in, so callers must not use it after a failure.
        KX_REQUIRE(dimension > 0, kKXErrBadParam);
        shape[i] = dimension;
    }
    return kKXNoError;
}

const char* KXCoreMLTensorSerialization::dataTypeString(KXCoreMLTensorDataType type)
{
    for (const auto& [known, name] : kTypeNames) {
        if (type == known)
            return name;
    }
    return "none";
}

KXCoreMLTensorDataType KXCoreMLTensorSerialization::dataTypeFromString(CFStringRef name)
{
    // A null name becomes an empty text, which matches no entry and ends as kKXCoreMLTensorNone.
    const std::string text = name ? name->toStdString() : std::string();
    for (const auto& [type, known] : kTypeNames) {
        if (text == known)
            return type;
    }
    return kKXCoreMLTensorNone;
}
