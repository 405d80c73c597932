#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"

#include <QVariantList>

#define KX_PARAM(name) const QString KXExploreParams::k##name = QStringLiteral(#name)

KX_PARAM(Datastore);
KX_PARAM(DatastoreType);
KX_PARAM(DatastoreLocation);
KX_PARAM(Datastore10Location);
KX_PARAM(RunConsistencyCheck);
KX_PARAM(BadFilePaths);
KX_PARAM(IgnoreMetadataPaths);
KX_PARAM(MetadataFileExtensions);
KX_PARAM(EnableWatchedFolders);
KX_PARAM(TimeBetweenWatchedFolderScanMS);
KX_PARAM(Keylume_Enabled);
KX_PARAM(Keylume_ScanObjects);
KX_PARAM(Keylume_ScanFaces);
KX_PARAM(Keylume_ScanHistogramProperties);
KX_PARAM(Keylume_UseGPS);
KX_PARAM(Keylume_EstimateAge);
KX_PARAM(Keylume_EstimateGender);
KX_PARAM(Keylume_WriteToXmp);
KX_PARAM(Keylume_AddRelatedTerms);
KX_PARAM(Keylume_AddResultsToStandardKeywords);
KX_PARAM(Keylume_AddSeasons);
KX_PARAM(Keylume_HomeHemisphere);
KX_PARAM(Keylume_ScanFolderNames);
KX_PARAM(Keylume_ScanPhotographicProperties);

#undef KX_PARAM

namespace {

KXQtLog::LogParams& catalogLog()
{
    static KXQtLog::LogParams params;
    return params;
}

template <typename... Parts>
void note(const Parts&... parts)
{
    KXQtLog::log(1, KXExploreParams::logParams(), parts...);
}

} // namespace

KXExploreParams* KXExploreParams::globalInstance()
{
    // Made on first use, which also starts the catalog's log quiet and on Qt's debug output; the configuration, read
    // afterwards, sets both.
    static KXExploreParams* const instance = [] {
        setLogLevel(0, KXQtLog::kLogToConsole);
        return new KXExploreParams;
    }();
    return instance;
}

const KXQtLog::LogParams& KXExploreParams::logParams()
{
    return catalogLog();
}

void KXExploreParams::setLogLevel(int level, int flags)
{
    catalogLog().level = level;
    catalogLog().flags = flags;
}

KXExploreParams& KXExploreParams::operator=(const KXExploreParams& other)
{
    if (this == &other) {
        return *this;
    }
    QMap<QString, QVariant> values = other.values();
    {
        const std::lock_guard guard(mMutex);
        mValues = std::move(values);
    }
    restorePrompt = other.restorePrompt;
    settingsSidecarReader = other.settingsSidecarReader;
    mSidecarUpdateDialog = other.mSidecarUpdateDialog;
    return *this;
}

QMap<QString, QVariant> KXExploreParams::values() const
{
    const std::lock_guard guard(mMutex);
    return mValues;
}

bool KXExploreParams::store(const QString& name, const QVariant& value)
{
    const std::lock_guard guard(mMutex);
    const bool existed = mValues.contains(name);
    mValues.insert(name, value);
    return existed;
}

void KXExploreParams::addParam(const QString& name, const QVariant& value)
{
    if (name.isEmpty()) {
        return;
    }
    if (store(name, value)) {
        note("WARNING: KXExploreParams::addParam() Param already exists: ", name);
    }
}

void KXExploreParams::addParamList(const QString& name, const QStringList& values)
{
    QVariantList list;
    list.reserve(values.size());
    for (const QString& value : values) {
        list.append(QVariant(value));
    }
    addParam(name, list);
}

void KXExploreParams::addParamList(const QString& name, const QList<KXQtPath>& values)
{
    QVariantList list;
    list.reserve(values.size());
    for (const KXQtPath& value : values) {
        list.append(QVariant::fromValue(value));
    }
    addParam(name, list);
}

void KXExploreParams::addParams(const QMap<QString, QVariant>& values)
{
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry) {
        addParam(entry.key(), entry.value());
    }
}

void KXExploreParams::updateParam(const QString& name, const QVariant& value)
{
    if (!store(name, value)) {
        note("WARNING: KXExploreParams::updateParam() Param does not exist: ", name);
    }
}

void KXExploreParams::removeParam(const QString& name)
{
    bool removed = false;
    {
        const std::lock_guard guard(mMutex);
        removed = mValues.remove(name) > 0;
    }
    if (!removed) {
        note("WARNING: KXExploreParams::remove() Param does not exist: ", name);
    }
}

namespace {

bool convert(const QVariant& stored, bool& value)
{
    if (stored.isNull()) {
        return false;
    }
    value = stored.toBool();
    return true;
}

bool convert(const QVariant& stored, int& value)
{
    bool ok = false;
    value = stored.toInt(&ok);
    return ok;
}

bool convert(const QVariant& stored, QString& value)
{
    if (!stored.canConvert<QString>()) {
        return false;
    }
    value = stored.toString();
    return true;
}

bool convert(const QVariant& stored, KXQtPath& value)
{
    if (!stored.canConvert<KXQtPath>()) {
        return false;
    }
    value = stored.value<KXQtPath>();
    return true;
}

bool convert(const QVariant& stored, QStringList& value)
{
    if (!stored.canConvert<QVariantList>()) {
        return false;
    }
    for (const QVariant& element : stored.toList()) {
        value.append(element.toString());
    }
    return true;
}

bool convert(const QVariant& stored, QList<KXQtPath>& value)
{
    if (!stored.canConvert<QVariantList>()) {
        return false;
    }
    for (const QVariant& element : stored.toList()) {
        value.append(element.value<KXQtPath>());
    }
    return true;
}

} // namespace

template <typename Value>
bool KXExploreParams::getParam(const char* getter, const char* noun, const QString& name, Value& value) const
{
    value = Value();
    if (name.isEmpty()) {
        return false;
    }
    QVariant stored;
    {
        const std::lock_guard guard(mMutex);
        const auto found = mValues.constFind(name);
        if (found == mValues.cend()) {
            note("KXExploreParams::", getter, "() ", noun, " does not exist: ", name);
            return false;
        }
        stored = found.value();
    }
    if (!convert(stored, value)) {
        value = Value();
        note("KXExploreParams::", getter, "() value could not be converted");
        return false;
    }
    return true;
}

bool KXExploreParams::getBoolParam(const QString& name, bool& value) const
{
    return getParam("getBoolParam", "Param", name, value);
}

bool KXExploreParams::getIntParam(const QString& name, int& value) const
{
    return getParam("getIntParam", "Param", name, value);
}

bool KXExploreParams::getStringParam(const QString& name, QString& value) const
{
    return getParam("getStringParam", "param", name, value);
}

bool KXExploreParams::getStringListParam(const QString& name, QStringList& value) const
{
    return getParam("getStringListParam", "param", name, value);
}

bool KXExploreParams::getKXQtPathParam(const QString& name, KXQtPath& value) const
{
    return getParam("getKXQtPathParam", "param", name, value);
}

bool KXExploreParams::getKXQtPathsParam(const QString& name, QList<KXQtPath>& value) const
{
    return getParam("getKXQtPathsParam", "param", name, value);
}
