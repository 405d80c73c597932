#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Tests/Support/RenderTest.h"

// The checks that every filter must pass. Each folder of filters gives them its rows:
//
//     INSTANTIATE_FILTER_TESTS(Tone,
//         filterCase<KXCoreFilterExposure>("Brighter", {{kKXExposureAmount, 1.5f}}),
//         filterCase<KXCoreFilterMix>("Mix", {}, {.inputs = 2}, [](KXCoreFilterMix& filter) { ... }));

struct FilterTestOptions {
    /// How many test pictures the filter gets. They differ, and have the same bounds.
    int inputs = 1;
    _KXRect bounds {37, -21, 96, 72};
    int planes = 4;
    bool translucent = false;
    /// The paths that the filter has.
    bool cpu = true;
    bool gpu = true;
    /// How far the two paths, and tiles and the whole, may differ. See `picturesMatch`.
    float tolerance = 2 * kHalfFloatTolerance;
    float outliers = 0;
    int margin = 0;
    /// Listed parameters that can't change this row's picture.
    std::vector<CFStringRef> inertParams;
};

struct FilterCase {
    std::string name;
    /// Makes the filter with its inputs and what no archive holds, but with its initial parameters.
    std::function<KXSharedPtrCpp<KXCoreFilter>()> create;
    CFDictionaryPtr params;
    FilterTestOptions options;
};

void setTestInputs(KXCoreFilter& filter, const FilterTestOptions& options);

/// `prepare` runs after the test pictures have been set, and before the parameters are.
template <class Filter>
FilterCase filterCase(std::string name, std::initializer_list<std::pair<CFStringRef, CFValue>> params = {},
                      const FilterTestOptions& options = {}, const std::function<void(Filter&)>& prepare = {})
{
    const auto create = [options, prepare]() -> KXSharedPtrCpp<KXCoreFilter> {
        auto filter = KXMakeShared<Filter>();
        setTestInputs(*filter, options);
        if (prepare)
            prepare(*filter);
        return filter;
    };
    return {std::move(name), create, CFDictionary::make(params), options};
}

class FilterTest : public RenderTest, public testing::WithParamInterface<FilterCase> {
protected:
    /// The row's filter, with its parameters set.
    static KXSharedPtrCpp<KXCoreFilter> makeFilter();
    static const FilterTestOptions& options() { return GetParam().options; }
    static std::vector<KXCorePixelJob::RenderMode> paths();
    static testing::AssertionResult agree(const KXImagePtr& a, const KXImagePtr& b);
};

void PrintTo(const FilterCase& row, std::ostream* stream);

/// A call that a filter must refuse, or take, rather than write or read through a null, and the code it answers.
struct FilterRefusal {
    const char* filter;
    KXSharedPtrCpp<KXCoreFilter> (*make)();
    const char* what;
    std::function<int(KXCoreFilter&)> call;
    int code;
};

/// A new filter of the class, with its initial parameters, for a `FilterRefusal`.
template <class Filter>
KXSharedPtrCpp<KXCoreFilter> newFilter()
{
    return KXMakeShared<Filter>();
}

/// Makes each row's filter afresh and expects its call to answer the row's code.
void expectRefusals(const std::vector<FilterRefusal>& rows);

#define INSTANTIATE_FILTER_TESTS(group, ...)                                                                           \
    INSTANTIATE_TEST_SUITE_P(group, FilterTest, testing::ValuesIn(std::vector<FilterCase> {__VA_ARGS__}),              \
                             testing::PrintToStringParamName())
