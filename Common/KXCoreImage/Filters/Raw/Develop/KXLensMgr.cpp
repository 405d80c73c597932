/*
 * Maps a lens, keyed by its maker and model, to a style ID, and turns that ID into correction
 * values when the document library asks through `overrideCB`. Loading fills the map from one JSON
 * document in the services' table store; assigning a style and reconciling write the whole map
 * back. The methods that touch the map for outside callers take `mMutex` and then call helpers
 * that don't, because a QMutex isn't recursive and a second lock on the same thread would hang.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/KXLensMgr.h"

#include "Common/KXCoreImage/Filters/Raw/Develop/IKXLensMgrServices.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXLensData.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXRawDevelopKeys.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Rawlix/KXRawlix.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int kStoreVersion = 1;

QString textOf(CFStringRef text)
{
    return text ? text->toQString() : QString();
}

} // namespace

KXLensMgr* KXLensMgr::sharedInstance()
{
    // Built by the first call, which C++ makes safe when several threads arrive at once.
    static KXLensMgr manager;
    return &manager;
}

KXLensMgr::KXLensMgr()
    : mPluginID(kKXVeskPluginIDDevelop)
{
}

// Maker "A" and model "B" give "A-B"; with one of them empty the other stands alone, and two empty
// names give an empty key. These keys are stored, so a change of the format would leave saved
// overrides unfound.
QString KXLensMgr::makeUserLensKey(const QString& maker, const QString& model)
{
    if (!maker.isEmpty() && !model.isEmpty())
        return QStringLiteral("%1-%2").arg(maker, model);
    return maker.isEmpty() ? model : maker;
}

QString KXLensMgr::createDisplayName(const QString& maker, const QString& model)
{
    if (!maker.isEmpty() && !model.isEmpty())
        return QStringLiteral("%1 - %2").arg(maker, model);
    return maker.isEmpty() ? model : maker;
}

// The order matters: the store is prepared before it is read, and the callback and the deletion
// listener are registered only once the table is loaded. The load takes no lock, so nothing else
// may use the table yet. A failed step leaves the later ones undone.
int KXLensMgr::initialize()
{
    IKXLensMgrServices* const services = IKXLensMgrServices::instance();
    KX_REQUIRE(services, kKXErrNotReady);
    KX_TRY(services->prepareTableStore(mPluginID));
    KX_TRY(loadUserLensOverrides());
    KXImageFormatSetLensDataOverrideCB(overrideCB);
    services->watchDeletions(this);
    return kKXNoError;
}

int KXLensMgr::shutdown()
{
    return KX_LOGGED(reconcileOverrides());
}

// One override gives {"key_values":[{"key":"A-B","value":"id"}],"version":1}. Entries follow the
// map's key order, so equal tables give equal documents.
QByteArray KXLensMgr::overridesDocument(const std::map<QString, QString>& table)
{
    QJsonArray entries;
    for (const auto& [key, style] : table)
        entries.append(QJsonObject {{"key", key}, {"value", style}});
    return QJsonDocument(QJsonObject {{"version", kStoreVersion}, {"key_values", entries}})
        .toJson(QJsonDocument::Compact);
}

// The version isn't consulted. If a key occurs twice, the later entry wins.
std::map<QString, QString> KXLensMgr::parseOverridesDocument(const QByteArray& document)
{
    std::map<QString, QString> table;
    for (const QJsonValue entry : QJsonDocument::fromJson(document).object().value("key_values").toArray()) {
        const QJsonObject object = entry.toObject();
        table[object.value("key").toString()] = object.value("value").toString();
    }
    return table;
}

CFDataPtr KXLensMgr::findStyleByIDCopy(const QString& styleID)
{
    IKXLensMgrServices* const services = IKXLensMgrServices::instance();
    return services ? services->findStyleByIDCopy(styleID) : nullptr;
}

CFDictionaryPtr KXLensMgr::createStyleFromStyleID(const QString& styleID)
{
    const CFDataPtr style = findStyleByIDCopy(styleID);
    // `adopt` takes over the reference that the create function returns, without adding another.
    return style ? CFDictionaryPtr::adopt(KXUtilsCreateDictionaryFromXMLData(style.get())) : nullptr;
}

int KXLensMgr::loadUserLensOverrides()
{
    mOverrides.clear();
    mLoaded = false;
    // A store that can't be read must not look like one without overrides, or the next save would replace them with
    // the few made since.
    IKXLensMgrServices* const services = IKXLensMgrServices::instance();
    KX_REQUIRE(services, kKXErrNotReady);
    QByteArray document;
    KX_TRY(services->readTable(document));
    // An empty document means that nothing was stored yet. It still counts as loaded, so that the
    // first override can be saved.
    if (!document.isEmpty())
        mOverrides = parseOverridesDocument(document);
    mLoaded = true;
    return kKXNoError;
}

int KXLensMgr::saveUserLensOverrides()
{
    // Writing replaces the whole stored document, so a table that was never read in must not get
    // here.
    if (!mLoaded)
        return KX_LOGGED(kKXErrNotReady);
    IKXLensMgrServices* const services = IKXLensMgrServices::instance();
    KX_REQUIRE(services, kKXErrNotReady);
    return KX_LOGGED(services->writeTable(mPluginID, overridesDocument(mOverrides)));
}

// The lens is read before the map is touched, so a photo without readable metadata changes
// nothing. The key uses the names as `KXLensData` leaves them, after correction and matching. If
// the save fails, the new override still holds in memory.
int KXLensMgr::setUserLensOverride(const KXExploreKey& key, const QString& styleID)
{
    const QMutexLocker lock(&mMutex);
    KXLensData lens;
    KX_TRY(getLensData(key, lens));
    mOverrides[makeUserLensKey(lens.lensMaker, lens.lensModel)] = styleID;
    return KX_LOGGED(saveUserLensOverrides());
}

QString KXLensMgr::overrideStyleIDWithLens(const QString& maker, const QString& model)
{
    const QMutexLocker lock(&mMutex);
    const auto found = mOverrides.find(makeUserLensKey(maker, model));
    return found != mOverrides.end() ? found->second : QString();
}

// An override with an empty style ID counts as none here. The lock is taken inside the lookup, so
// this method must not hold it as well.
bool KXLensMgr::hasOverride(CFStringRef maker, CFStringRef model)
{
    return !overrideStyleIDWithLens(textOf(maker), textOf(model)).isEmpty();
}

// The outputs are written only after the style's values are in hand, which is what leaves them
// untouched on false. An override whose style can't be found or has no "child_data" also gives
// false. The lock is held while the services fetch the style.
bool KXLensMgr::userLensOverrideCopy(const QString& maker, const QString& model, QString& lensMaker, QString& lensModel,
                                     float& distortion, float& vignetteAmount, float& vignetteMidpoint,
                                     float& defringePurple, float& defringeGreen, float& defringeStrength,
                                     QString& styleID)
{
    const QMutexLocker lock(&mMutex);
    const auto found = mOverrides.find(makeUserLensKey(maker, model));
    if (found == mOverrides.end())
        return false;
    const CFDictionaryPtr style = createStyleFromStyleID(found->second);
    // `values` is borrowed from `style`, which has to stay alive until the last value is read.
    const CFDictionaryRef values = style ? style->get<CFDictionaryRef>(CFSTR("child_data")) : nullptr;
    if (!values)
        return false;
    lensMaker = textOf(values->get<CFStringRef>(kKXDevelopLensMaker));
    lensModel = textOf(values->get<CFStringRef>(kKXDevelopLensModel));
    distortion = values->get<float>(kKXDevelopDistortion);
    vignetteAmount = values->get<float>(kKXDevelopVignette);
    vignetteMidpoint = values->get<float>(kKXDevelopVignetteMidPoint);
    defringePurple = values->get<float>(kKXDevelopDefringePurple);
    defringeGreen = values->get<float>(kKXDevelopDefringeGreen);
    defringeStrength = values->get<float>(kKXDevelopDefringeExStrength);
    styleID = found->second;
    return true;
}

// Runs the lookup on local variables first, so on false the caller's arguments keep their values.
bool KXLensMgr::overrideCB(CFStringRef maker, CFStringRef model, CFStringRef& lensMaker, CFStringRef& lensModel,
                           float* distortion, float* vignetteAmount, float* vignetteMidpoint, float* defringePurple,
                           float* defringeGreen, float* defringeStrength)
{
    QString newMaker;
    QString newModel;
    QString styleID;
    float values[6] {};
    if (!sharedInstance()->userLensOverrideCopy(textOf(maker), textOf(model), newMaker, newModel, values[0], values[1],
                                                values[2], values[3], values[4], values[5], styleID))
        return false;
    // Detached, so that the strings outlive these temporaries; the caller receives the references.
    lensMaker = CFString::make(newMaker).detach();
    lensModel = CFString::make(newModel).detach();
    // Same order as `values` in the call above: index 0 is the distortion and index 5 the defringe
    // strength. A caller may pass null for a number it doesn't want.
    float* outputs[6] {distortion, vignetteAmount, vignetteMidpoint, defringePurple, defringeGreen, defringeStrength};
    for (int i = 0; i < 6; ++i) {
        if (outputs[i])
            *outputs[i] = values[i];
    }
    return true;
}

int KXLensMgr::getLensData(const KXExploreKey& key, KXLensData& data)
{
    IKXLensMgrServices* const services = IKXLensMgrServices::instance();
    if (!services)
        return kKXErrNotReady;
    __KXMetaData* metadata = nullptr;
    const int status = services->photoMetadataCopy(key, metadata);
    // Adopted before the status is checked, so that metadata handed out along with an error is
    // released too.
    const auto holder = KXSharedPtrC<__KXMetaData>::adopt(metadata);
    if (status != kKXNoError)
        return status;
    // What the lens database makes of the lens doesn't change the answer.
    data.initialize(holder.get());
    return kKXNoError;
}

void KXLensMgr::message(const QList<QString>& deletedPresetIDs)
{
    removeOverrides(deletedPresetIDs);
}

void KXLensMgr::removeOverrides(const QList<QString>& styleIDs)
{
    const QMutexLocker lock(&mMutex);
    std::map<QString, QString> keyOfStyle;
    for (const auto& [key, style] : mOverrides)
        keyOfStyle[style] = key;
    for (const QString& style : styleIDs) {
        if (const auto found = keyOfStyle.find(style); found != keyOfStyle.end())
            mOverrides.erase(found->second);
    }
}

int KXLensMgr::reconcileOverrides()
{
    const QMutexLocker lock(&mMutex);
    IKXLensMgrServices* const services = IKXLensMgrServices::instance();
    KX_REQUIRE(services, kKXErrNotReady);
    // The loop walks a copy because erasing from the map being walked would invalidate its
    // iterator.
    const std::map<QString, QString> before = mOverrides;
    for (const auto& [key, style] : before) {
        // Only a style that the service has looked for and not found is gone; one it couldn't look for stays.
        if (services->styleIsGone(style))
            mOverrides.erase(key);
    }
    // Under the lock the table can only have shrunk, so comparing sizes is enough: 3 entries
    // before and 2 after means a save, 3 and 3 means none.
    return mOverrides.size() != before.size() ? KX_LOGGED(saveUserLensOverrides()) : kKXNoError;
}

int KXLensMgr::setLensData(IKXRawlixData* data, const _KXRawlixLensData& lens, bool automatic)
{
    KXRawlixSetLensData3(data, lens, automatic);
    return kKXNoError;
}
