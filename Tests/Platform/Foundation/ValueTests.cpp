/*
 * Checks the value types: how containers convert, compare, copy and count references, and how
 * strings, URLs and UUIDs are read and written. The global allocation operators are replaced, for
 * the whole program this is linked into, by ones that count, which lets a test prove that look-ups
 * allocate nothing. Two constants at namespace scope are used before their place in the file is
 * reached, to show that string constants need no start-up code.
 */
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXString.h"
#include "Platform/Foundation/Foundation.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>
#include <random>
#include <thread>

namespace {

// One counter for each thread, so that allocations elsewhere can't disturb a measurement.
thread_local int gAllocations = 0;

constexpr CFStringRef kAmount = CFSTR("Amount");
constexpr CFStringRef kName = CFSTR("Name");

// Its key is defined further down, and must be ready all the same.
extern const CFStringRef kDefinedLater;
// Objects that need code to run at start-up are set up in the order of their definition, so this
// works only because the key below is a compile-time constant.
const CFDictionaryPtr gMadeAtStartUp = CFDictionary::make({{kDefinedLater, true}});
const CFStringRef kDefinedLater = CFSTR("Später ®");

} // namespace

// The standard array form ends up here by default, so arrays are counted too.
void* operator new(size_t size)
{
    ++gAllocations;
    return std::malloc(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return operator new(size);
}

// The memory comes from malloc above and must go back through free.
void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, size_t) noexcept
{
    std::free(memory);
}

TEST(Values, ConstantsWorkDuringStaticInitialisation)
{
    // This key is a separate object made at run time, so it finds the entry only if hash and
    // equality go by content.
    const CFStringPtr key = CFString::fromUTF8("Später ®");
    EXPECT_TRUE(gMadeAtStartUp->get<bool>(key));
    EXPECT_EQ(CFHash(key), CFHash(kDefinedLater));
}

TEST(Values, LookUpsAllocateNothing)
{
    const _KXRectF bounds {1, 2, 3.5f, 4};
    const auto dictionary = CFDictionary::make({{kAmount, 0.25f}, {kName, "Sky"}, {CFSTR("Bounds"), bounds}});

    // Taken after the dictionary is built, and compared before the other expectations, so only the
    // three look-ups lie in between.
    const int before = gAllocations;
    const float amount = KXUtilsCFDictionaryGetValueFloat(dictionary, kAmount);
    const _KXRectF rect = KXUtilsCFDictionaryGetValueKXRectF(dictionary, CFSTR("Bounds"));
    const int missing = dictionary->get(CFSTR("Missing"), 7);
    EXPECT_EQ(gAllocations, before);
    EXPECT_EQ(amount, 0.25f);
    EXPECT_EQ(rect, bounds);
    EXPECT_EQ(missing, 7);
}

TEST(Values, ReadingConvertsNumbersAndRefusesOtherKinds)
{
    const auto values = CFArray::make({1e30, true, -2.9, "text", std::vector {1, 2}, NAN});
    // Numbers out of range are clamped, and fractions are cut towards zero, so -2.9 gives -2.
    EXPECT_EQ(values->get<int>(0), INT_MAX);
    EXPECT_EQ(values->get<int>(1), 1);
    EXPECT_EQ(values->get<int>(2), -2);
    EXPECT_EQ(values->get<int>(3, 9), 9);
    EXPECT_EQ(values->get<CFDataRef>(3), nullptr);
    EXPECT_EQ(values->get<KXString>(3), KXString("text"));
    EXPECT_EQ(values->get<_KXPointF>(4), (_KXPointF {1, 2}));
    // The same two numbers make a point, but are one too few for three components, and numbers are
    // not taken for strings.
    EXPECT_FALSE(CFRead<_KXVec3F>(values->at(4)));
    EXPECT_FALSE(CFRead<QStringList>(values->at(4)));
    // NaN is a number, so it converts to 0 and the default 9 is not used; index 6 is past the end
    // and does give the default.
    EXPECT_EQ(values->get<int>(5, 9), 0);
    EXPECT_EQ(values->get<int>(6, 9), 9);
}

TEST(Values, EqualityIsByValueAndAgreesWithHashing)
{
    // Unlike in plain floating-point comparison, NaN equals itself here. Equal values must hash
    // alike, or a look-up could miss a key that is present.
    const std::pair<CFValue, CFValue> equal[] = {
        {2, 2.0},
        {NAN, NAN},
        {0.0, -0.0},
        {CFDictionary::make({{kAmount, 1}, {kName, "a"}}), CFDictionary::make({{kName, "a"}, {kAmount, 1}})},
        {CFSet::make({1, "a", 1}), CFSet::make({"a", 1})},
    };
    for (const auto& [a, b] : equal) {
        EXPECT_TRUE(CFEqual(a.object, b.object));
        EXPECT_EQ(CFHash(a.object), CFHash(b.object));
    }

    // INT64_MAX and its neighbour round to the same double, so integers must not be compared as
    // floating point. A boolean is not the number 1, nor text the bytes that spell it.
    const std::pair<CFValue, CFValue> different[] = {
        {1, true},
        {INT64_MAX, INT64_MAX - 1},
        {"a", QByteArray("a")},
        {CFArray::make({1, 2}), CFArray::make({2, 1})},
        {CFDictionary::make({{kAmount, 1}}), CFDictionary::make({{kName, 1}})},
        {0, nullptr},
    };
    for (const auto& [a, b] : different)
        EXPECT_FALSE(CFEqual(a.object, b.object));
}

TEST(Values, DictionaryFollowsAMapUnderRandomChanges)
{
    std::mt19937 random(1);
    std::map<QString, int> expected;
    const auto dictionary = CFDictionary::make();
    for (int step = 0; step < 5000; ++step) {
        // With 200 names over 5000 steps, keys are set, replaced and removed many times, and some
        // removals meet a key that is absent.
        const QString name = QString::number(random() % 200);
        const CFStringPtr key = CFString::make(name);
        // Stored values are steps from 0 up, so -1 can only mean a missing key.
        ASSERT_EQ(dictionary->get(key, -1), expected.contains(name) ? expected[name] : -1);
        if (random() % 3 == 0) {
            dictionary->remove(key);
            expected.erase(name);
        } else {
            dictionary->set(key, step);
            expected[name] = step;
        }
        ASSERT_EQ(size_t(dictionary->count()), expected.size());
    }
}

TEST(Values, CopiesDoNotChangeTheOriginal)
{
    const auto original = CFDictionary::make({{kName, CFArray::make({1})}});
    const CFTypePtr deep = CFPropertyListDeepCopy(original);
    // Appending to the inner array shows that the deep copy made its own; a shared one would give
    // the original a second element.
    CFCast<CFDictionary>(deep)->get<CFMutableArrayRef>(kName)->append(2);
    // Setting a value through the wrapper must not reach the dictionary it was made from.
    KXDictionary wrapper(original);
    wrapper.set(kAmount, 3);

    EXPECT_EQ(wrapper.get<int>(kAmount), 3);
    EXPECT_EQ(original->count(), 1);
    EXPECT_EQ(original->get<std::vector<int>>(kName), std::vector {1});
}

TEST(Values, ContainersBalanceTheirReferencesAcrossThreads)
{
    const auto object = KXMakeShared<CBaseCore>();
    auto shared = CFArray::make({object, kAmount});
    const int constantCount = kAmount->RefCount();
    {
        // The threads join when this scope ends, so the counts below are read once all 40000
        // copies are gone.
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] {
                for (int copy = 0; copy < 10000; ++copy)
                    shared->copy();
            });
        }
    }
    EXPECT_EQ(kAmount->RefCount(), constantCount);
    EXPECT_EQ(shared->get<CBaseCore*>(0), object.get());
    shared.reset();
    // Only the test's own reference is left, once the array has let go of its one.
    EXPECT_EQ(object->RefCount(), 1);
}

TEST(Values, BytesTakenFromWrappedMemoryOutliveIt)
{
    char memory[] = "abc";
    // The bytes must be a copy: the array is changed right after.
    const QByteArray bytes = CFData::wrap(memory, 3)->toQByteArray();
    memory[0] = 'x';
    EXPECT_EQ(bytes, "abc");
    EXPECT_FALSE(CFData::makeZeroed(std::numeric_limits<CFIndex>::max()));
}

TEST(Values, StringsEncodeWholeCharactersOnly)
{
    // Four UTF-16 units, as the emoji takes two, and 1 + 2 + 4 = 7 bytes in UTF-8.
    const CFStringRef text = CFSTR("aß😀");
    uint8_t buffer[6];
    CFIndex used = 0;
    EXPECT_EQ(CFStringGetBytes(text, {0, 4}, kCFStringEncodingUTF8, 0, false, nullptr, 0, &used), 4);
    EXPECT_EQ(used, 7);
    // After three bytes only three of the six are left, too few for the emoji's four, so it is
    // left out whole and two units are reported.
    EXPECT_EQ(CFStringGetBytes(text, {0, 4}, kCFStringEncodingUTF8, 0, false, buffer, sizeof buffer, &used), 2);
    EXPECT_EQ(used, 3);
    EXPECT_EQ(CFStringCompare(CFSTR("Z"), CFSTR("a")), kCFCompareLessThan);
    EXPECT_EQ(CFStringCompare(CFSTR("Z"), CFSTR("z"), kCFCompareCaseInsensitive), kCFCompareEqualTo);
}

TEST(Values, URLsKeepAPathsSpelling)
{
    // Covers characters that have a meaning in URLs, and an accented letter in both its composed
    // and decomposed forms, which must not be normalised into one another.
    for (const QString path : {"/a b/c#d?e%20f.jpg", "/back\\slash:x", "/e\u0301/\u00e9", "/"}) {
        const CFURLPtr url = CFURL::fromPath(path);
        EXPECT_EQ(url->path(), path);
        EXPECT_EQ(CFURL::fromString(url->string()->toQString())->path(), path);
    }
    EXPECT_EQ(CFURL::fromString("%2Fhome%2Fa%20b")->path(), "/home/a b");
    EXPECT_EQ(CFURL::fromString("https://example.com/etc/passwd")->path(), "");
    // The parent of /a/ is the root, and asking for a directory adds the slash at the end.
    EXPECT_EQ(CFURL::fromPath("/a/")->parent()->appending("b", true)->string()->toQString(), "file:///b/");
    EXPECT_FALSE(CFURL::fromString("a b"));
}

TEST(Values, UUIDsParseOnlyTheirOwnForm)
{
    const CFUUIDPtr uuid = CFUUID::make();
    const auto parse = [](const QString& text) {
        const CFStringPtr string = CFString::make(text);
        return KXAdoptC(CFUUIDCreateFromString({}, string));
    };
    EXPECT_TRUE(CFEqual(parse(uuid->toQString()).get(), uuid));
    // One digit too many must be refused rather than ignored.
    EXPECT_FALSE(parse(uuid->toQString() + "0"));
    EXPECT_FALSE(parse("nonsense"));
}
