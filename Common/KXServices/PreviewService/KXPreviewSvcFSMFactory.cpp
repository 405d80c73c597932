/*
 * Loads the machine definitions from a JSON array and answers lookups by extension and strategy or
 * by name. `initialize` picks the path and `loadFile` fills the owning list and the extension
 * index together. The lookups take no lock, so loading has to be over before other threads ask.
 */
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMFactory.h"

#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

constexpr int kKXErrFSMValue = 1027;

} // namespace

KXQtLog::LogParams& KXPreviewSvcFSMFactory::fsmLogParams()
{
    // Built on the first call and handed out by reference. Changing it does not touch machines
    // already loaded until `reloadLoggingConfig` copies it to them.
    static KXQtLog::LogParams params = [] {
        KXQtLog::LogParams initial;
        initial.level = 0;
        initial.flags = 1;
        return initial;
    }();
    return params;
}

KXPreviewSvcFSMFactory::KXPreviewSvcFSMFactory(KXPreviewSvcFSMEngine* engine)
    : mEngine(engine)
{
}

KXPreviewSvcFSMFactory::~KXPreviewSvcFSMFactory() = default;

KXQtPath KXPreviewSvcFSMFactory::findDefinitionsFile(const QString& productName)
{
    std::vector<KXQtPath> candidates;
    candidates.emplace_back(kSourceTreeFolder + kFileName);
    candidates.emplace_back(KXQtPathUtils::getUserAppDataPathForProduct(productName) + "/" + kFileName);
    candidates.emplace_back(KXQtPathUtils::getSystemDataPathForProduct(productName) + "/" + kFileName);
    for (const KXQtPath& candidate : candidates) {
        if (candidate.exists())
            return candidate;
    }
    return candidates.back();
}

int KXPreviewSvcFSMFactory::initialize(CFStringRef productName)
{
    const QString name = productName ? KXQtStringUtils::createQStringFromCFStringRef(productName) : QString();
    return KX_LOGGED(loadFile(findDefinitionsFile(name)));
}

int KXPreviewSvcFSMFactory::loadFile(const KXQtPath& path)
{
    QFile file(path.path());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        KXLog("Failed to open fsm state file %s because: %d.", path.path().toLocal8Bit().constData(),
              int(file.error()));
        return kKXErrFailed;
    }
    const QByteArray text = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Text that does not parse, or whose top level is not an array, is refused before any machine
    // is added.
    KX_REQUIRE(error.error == QJsonParseError::NoError && document.isArray(), kKXErrFSMValue);
    const QJsonArray machines = document.array();
    int status = kKXNoError;
    for (const QJsonValue& element : machines) {
        const KXSharedPtrCpp<KXPreviewSvcFSM> machine = KXMakeShared<KXPreviewSvcFSM>(mEngine);
        machine->setLogParams(fsmLogParams().level, fsmLogParams().flags);
        // An element that is not an object reaches `load` as an empty object.
        status = machine->load(element.toObject());
        if (status != kKXNoError) {
            KX_LOGGED(status);
            continue;
        }
        // Indexed only after a successful load, so the index never points at a discarded machine.
        // Keys are stored as the machine gives them, while the lookup uses lower case with "jpg"
        // and "tif": a key such as "JPG" or "tiff" would not be found.
        for (const QString& extension : machine->extensions())
            mByExtension[extension].append(machine.get());
        mMachines.append(machine);
    }
    // If the second of three machines fails and the third loads, the result is kKXNoError; an
    // empty array gives that too.
    return status;
}

KXPreviewSvcFSM* KXPreviewSvcFSMFactory::getStateMachine(const QString& extension, const QString& strategy) const
{
    QString key = extension.toLower();
    if (key == "jpeg")
        key = "jpg";
    else if (key == "tiff")
        key = "tif";
    const auto found = mByExtension.find(key);
    if (found == mByExtension.end())
        return nullptr;
    for (KXPreviewSvcFSM* machine : found.value()) {
        // A machine without a strategy answers for every strategy only when it is alone under its
        // extension. With two listed, the strategy has to match exactly.
        if (machine->strategy() == strategy || (machine->strategy().isEmpty() && found.value().size() == 1))
            return machine;
    }
    return nullptr;
}

KXPreviewSvcFSM* KXPreviewSvcFSMFactory::getStateMachine(const QString& name) const
{
    for (const KXSharedPtrCpp<KXPreviewSvcFSM>& machine : mMachines) {
        // The comparison is case-sensitive, and of two machines with the same name the one loaded
        // first is returned.
        if (machine->name() == name)
            return machine.get();
    }
    return nullptr;
}

void KXPreviewSvcFSMFactory::reloadLoggingConfig()
{
    // A machine reached by name only keeps its level.
    for (const QList<KXPreviewSvcFSM*>& listed : std::as_const(mByExtension)) {
        for (KXPreviewSvcFSM* machine : listed)
            machine->setLogParams(fsmLogParams().level, fsmLogParams().flags);
    }
}
