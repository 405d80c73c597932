/*
 * Turns a category, a name and a user flag into a colour table read from disk, and feeds it to the
 * shared lookup code. Each outputImage() call first brings the table up to date, then either
 * returns the input untouched or attaches the table and lets the base class build the node. The
 * mLoaded fields record the last lookup, successful or not, and travel with the table when the
 * filter is copied.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorTable.h"

#include "Common/Components/KXComponentAssetPath.h"
#include "Common/Components/KXCoreStackAsset.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"

#include <QFile>

namespace {

// `a` must not be null. A null `b`, the state before the first lookup, matches nothing, so that
// lookup goes ahead.
bool sameString(CFStringRef a, const CFStringPtr& b)
{
    return b && CFEqual(a, b.get());
}

} // namespace

// The fragment kernel named here needs a table; the inherited fragmentKernel() picks the plain one
// when there is none.
const KXFilterDefinition KXCoreFilterColorTable::kDefinition {
    .className = "KXCoreFilterColorTable",
    .displayName = "ColorTable",
    .name = "ColorTable",
    .title = "ColorTable",
    .params = {
        stringParam(kKXColorTableCategory, "Category Name", {.initial = QStringLiteral("Color Pop"), .identity = QString()}),
        stringParam(kKXColorTableName, "Table Name", {.initial = QStringLiteral("Blues.cube"), .identity = QString()}),
        boolParam(kKXColorTableUser, "Is User", {.initial = false, .identity = false}),
        floatParam(kKXColorTableContrast, "Contrast", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXColorTableSaturation, "Saturation", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
    },
    .fragment = KX_KERNEL(ColorLookup_frag),
};

KX_REGISTER_FILTER(KXCoreFilterColorTable);

void KXCoreFilterColorTable::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        // The lookup record is copied along with the table, so the copy doesn't read the file
        // again for the same choice.
        copyTable(*source);
        mLoadedCategory = source->mLoadedCategory;
        mLoadedName = source->mLoadedName;
        mLoadedUser = source->mLoadedUser;
    }
}

void KXCoreFilterColorTable::updateColorTable()
{
    const CFStringRef category = categoryName();
    const CFStringRef name = tableName();
    const bool user = isUserTable();
    if (!category || !name)
        return;
    if (user == mLoadedUser && sameString(category, mLoadedCategory) && sameString(name, mLoadedName))
        return;

    clearTable();
    // The choice is recorded before the file is opened, so a missing or unreadable file isn't
    // tried again on every render. It also means that a file installed later is picked up only
    // after the category, name or flag changes.
    mLoadedCategory = CFStringPtr::retain(category);
    mLoadedName = CFStringPtr::retain(name);
    mLoadedUser = user;
    KXQtPath path;
    KX_LOGGED(KXComponentAssetFilePath(KXProductGetProduct(kKXProductPriskEffects), user, kKXProductSupportColorTables,
                                       category, name, path));
    QFile file(path.platformSpecificPath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    KXRawProxyBuilder builder;
    builder.setLookProfile(&bytes, path.suffix());
    setTable(builder.lookTable());
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterColorTable::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    updateColorTable();
    // Without its table, and with no contrast or saturation of its own, the filter draws nothing: a host can say why.
    const bool nothing = !hasColorTable() && contrast() == 0 && saturation() == 0;
    noteMissing(nothing ? "its colour table, which isn't installed" : nullptr);
    // With a contrast of 0.2 and no table, for instance, the filter carries on and applies the
    // contrast alone.
    if (nothing)
        return input;
    attachTable();
    return KXCoreFilter::outputImage();
}

std::string KXCoreFilterColorTable::description() const
{
    return describe();
}

int KXCoreFilterColorTable::loadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreFilter::loadInfo(info));
    for (const CFStringRef key : {kKXColorTableContrast, kKXColorTableSaturation}) {
        // Settings without these keys get 0, the value at which the lookup code leaves the step
        // out.
        if (!hasParam(key))
            setParamFloat(key, 0);
    }
    return kKXNoError;
}

void KXCoreFilterColorTable::requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const
{
    if (const CFStringRef name = tableName()) {
        const CFStringRef category = categoryName();
        // The first field is 1 for a shared table and 0 for a user's own. The initial parameters
        // give the path "Color Pop/Blues.cube". Both parts go into one arg() call, so a "%2"
        // inside a category name isn't taken for a placeholder.
        assets.push_back(
            {uint8_t(!isUserTable()), kKXProductSupportColorTables,
             QStringLiteral("%1/%2").arg(category ? category->toQString() : QString(), name->toQString())});
    }
}
