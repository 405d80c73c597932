#pragma once

#include "Platform/Foundation/CFString.h"

#include <vector>

/// One problem that a model solves: a name, compared exactly, and a version.
class KXCoreMLProblemID {
public:
    KXCoreMLProblemID(CFStringRef name, int version)
        : mName(KXRetainC(name))
        , mVersion(version)
    {
    }
    KXCoreMLProblemID(CFStringPtr name, int version)
        : mName(std::move(name))
        , mVersion(version)
    {
    }

    CFStringPtr name() const { return mName; }
    int version() const { return mVersion; }

private:
    CFStringPtr mName;
    int mVersion = 0;
};

/// Asks for one problem under conditions on its version, which only accumulate.
class KXCoreMLProblemIDSelector {
public:
    enum Operator : int32_t { Equal = 0, Greater = 1, GreaterOrEqual = 2, Less = 3, LessOrEqual = 4 };

    explicit KXCoreMLProblemIDSelector(CFStringRef name)
        : mProblemName(KXRetainC(name))
    {
    }
    explicit KXCoreMLProblemIDSelector(const CFStringPtr& name)
        : mProblemName(name)
    {
    }
    KXCoreMLProblemIDSelector(CFStringRef name, int version, Operator op)
        : mProblemName(KXRetainC(name))
        , mRequirements {{version, op}}
    {
    }
    KXCoreMLProblemIDSelector(const CFStringPtr& name, int version, Operator op)
        : mProblemName(name)
        , mRequirements {{version, op}}
    {
    }
    KXCoreMLProblemIDSelector(const KXCoreMLProblemID& id, Operator op)
        : KXCoreMLProblemIDSelector(id.name(), id.version(), op)
    {
    }

    CFStringPtr problemName() const { return mProblemName; }
    void require(int version, Operator op) { mRequirements.emplace_back(version, op); }
    bool matches(const KXCoreMLProblemID& id) const;

private:
    CFStringPtr mProblemName;
    std::vector<std::pair<int, Operator>> mRequirements;
};

/// Asks for a whole problem set: one selector per name, and no problem beyond them.
class KXCoreMLProblemIDSetSelector {
public:
    KXCoreMLProblemIDSetSelector() = default;
    explicit KXCoreMLProblemIDSetSelector(const KXCoreMLProblemIDSelector& selector) { require(selector); }

    /// Replaces the selector of the same name, in its place, or adds it at the end.
    void require(const KXCoreMLProblemIDSelector& selector);
    bool matches(const std::vector<KXCoreMLProblemID>& ids) const;
    /// The IDs in the order of the selectors; those of no selector come last, in their order.
    std::vector<KXCoreMLProblemID> sorted(const std::vector<KXCoreMLProblemID>& ids) const;

    const std::vector<KXCoreMLProblemIDSelector>& selectors() const { return mSelectors; }

private:
    std::vector<KXCoreMLProblemIDSelector> mSelectors;
};
