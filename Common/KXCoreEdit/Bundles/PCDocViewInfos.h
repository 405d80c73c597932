#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

#include <vector>

/// A view size for which a newly built document primes its images, under the render ID of its name.
class PCDocViewInfo final : public CBaseCore {
public:
    PCDocViewInfo(const QString& name, _KXSizeF viewSize, bool capAtOne)
        : mName(name)
        , mViewSize(viewSize)
        , mCapAtOne(capAtOne)
    {
    }

    const QString& name() const { return mName; }
    _KXSizeF viewSize() const { return mViewSize; }
    /// Whether the magnification that fits the document into the view is at most 1.
    bool capAtOne() const { return mCapAtOne; }

private:
    QString mName;
    _KXSizeF mViewSize;
    bool mCapAtOne;
};

/// The view sizes that the document builder primes, in order. Filled by the host before documents are built.
class PCDocViewInfos final : public CBaseCore {
public:
    void addInfo(const QString& name, _KXSizeF viewSize, bool capAtOne);
    int numInfos() const { return int(mInfos.size()); }
    /// Borrowed; null out of range.
    PCDocViewInfo* infoAtIndex(int index) const;

private:
    std::vector<KXSharedPtrCpp<PCDocViewInfo>> mInfos;
};
