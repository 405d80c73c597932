#include "Host/HostCommand.h"

#include "Platform/Core/KXErrors.h"

#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <string_view>
#include <utility>

#include <sys/resource.h>

namespace {

volatile std::sig_atomic_t gFileSizeLimitReached = 0;

void noteFileSizeLimit(int)
{
    gFileSizeLimitReached = 1;
}

std::vector<const HostCommand*>& registry()
{
    static std::vector<const HostCommand*> commands;
    return commands;
}

} // namespace

void hostCheck(int status, const QString& action)
{
    if (status == kKXNoError)
        return;
    const QString limit = hostFileSizeLimitReached();
    throw HostError {
        QString("%1: %2 (%3)")
            .arg(action, limit.isEmpty() ? KXErrorGetDescription(status) : limit, QString::number(status))};
}

void hostCheckRead(int status, const QString& action, const QString& path)
{
    if (status != kKXNoError && status != kKXErrCancelled) {
        const QFileInfo file(path);
        if (file.isFile() && file.size() == 0)
            throw HostError {QString("%1: %2 is an empty file (0 bytes), which holds no picture").arg(action, path)};
    }
    hostCheck(status, action);
}

void hostWatchFileSizeLimit()
{
    struct sigaction action {};
    action.sa_handler = noteFileSizeLimit;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
}

QString hostFileSizeLimitReached()
{
    if (!gFileSizeLimitReached)
        return {};
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return "a file would grow past the file size limit (ulimit -f)";
    return QString("a file would grow past the file size limit of %1 bytes (ulimit -f)")
        .arg(qulonglong(limit.rlim_cur));
}

HostArguments::HostArguments(QStringList words, QString usage)
    : mWords(std::move(words))
    , mUsage(std::move(usage))
{
}

bool HostArguments::takeFlag(const QString& option)
{
    return mWords.removeAll(option) > 0;
}

QStringList HostArguments::takeValues(const QString& option)
{
    QStringList values;
    for (qsizetype at = mWords.indexOf(option); at >= 0; at = mWords.indexOf(option)) {
        if (at + 1 == mWords.size())
            throw HostError {option + " needs a value"};
        values << mWords[at + 1];
        mWords.remove(at, 2);
    }
    return values;
}

std::optional<QString> HostArguments::takeValue(const QString& option)
{
    const QStringList values = takeValues(option);
    return values.isEmpty() ? std::nullopt : std::optional(values.last());
}

QString HostArguments::takeOperand()
{
    if (mWords.isEmpty())
        failWithUsage();
    if (mWords.first().startsWith("--"))
        throw HostError {"unknown option " + mWords.first()};
    return mWords.takeFirst();
}

QStringList HostArguments::takeRemainingOperands()
{
    QStringList operands;
    while (!mWords.isEmpty())
        operands << takeOperand();
    return operands;
}

void HostArguments::finish() const
{
    if (!mWords.isEmpty())
        failWithUsage();
}

void HostArguments::failWithUsage() const
{
    throw HostError {"usage: " + mUsage};
}

HostCommand::HostCommand(const char* name, const char* synopsis, const char* summary, Function run, const char* details)
    : name(name)
    , synopsis(synopsis)
    , summary(summary)
    , run(run)
    , details(details)
{
    registry().push_back(this);
    std::ranges::sort(registry(), {}, [](const HostCommand* command) { return std::string_view(command->name); });
}

const std::vector<const HostCommand*>& HostCommand::all()
{
    return registry();
}
