#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <utility>

// A sidecar that is JSON but holds no settings (other values under its keys, a photo whose settings record was
// removed) or is empty is no sidecar that an edit may replace unsaid: the edit keeps it as it was under ".damaged",
// says so in one line, and goes on from the photo itself. A sidecar that reads well is neither kept aside nor named.
TEST(HostEditSidecar, ASidecarThatHoldsNoSettingsIsKeptAsideAndSaid)
{
    QTemporaryDir folder;
    QImage picture(48, 32, QImage::Format_RGB888);
    picture.fill(QColor(90, 120, 150));
    const QString photo = folder.filePath("p.jpg");
    ASSERT_TRUE(picture.save(photo));
    const QString sidecar = folder.filePath("p.vyn");
    const HostRun saved
        = kxhost({"edit", photo, folder.filePath("look.png"), "bundle_adjustment:ToneEnhancerExposure=0.5"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    const QByteArray look = readFile(sidecar);
    ASSERT_FALSE(look.isEmpty());

    const auto withoutSettings = [](const QByteArray& bytes) {
        QJsonObject top = QJsonDocument::fromJson(bytes).object();
        EXPECT_TRUE(top.contains("settings"));
        top.remove("settings");
        return QJsonDocument(top).toJson(QJsonDocument::Compact);
    };
    for (const auto& [what, damage] : {
             std::pair<const char*, std::function<QByteArray(const QByteArray&)>> {
                 "other values", [](const QByteArray&) { return QByteArray(R"({"photos": 5, "settings": [1,2,3]})"); }},
             {"its settings removed", withoutSettings},
             {"empty", [](const QByteArray&) { return QByteArray(); }},
         }) {
        SCOPED_TRACE(what);
        const QByteArray damaged = damage(look);
        writeFile(sidecar, damaged);
        // A user's own folders of fresh, so that the sidecar is the only place the look was saved in: the settings
        // store of the first run would otherwise give it back.
        const QTemporaryDir home;
        QProcessEnvironment fresh = QProcessEnvironment::systemEnvironment();
        for (const char* variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            fresh.insert(variable, home.filePath(variable));
        const HostRun edited = kxhost({"edit", photo, folder.filePath("out.png")}, 120000, fresh);
        ASSERT_EQ(edited.exitCode, 0) << edited.err.toStdString();
        const QStringList kept = QDir(folder.path()).entryList({"p.vyn*damaged*"}, QDir::Files);
        ASSERT_EQ(kept.size(), 1) << edited.err.toStdString();
        const QString aside = folder.filePath(kept.front());
        EXPECT_EQ(readFile(aside), damaged) << "the sidecar is kept as it was";
        EXPECT_EQ(edited.err.count('\n'), 1) << edited.err.toStdString();
        EXPECT_TRUE(edited.err.contains(sidecar) && edited.err.contains(aside)) << edited.err.toStdString();
        QFile::remove(aside);
    }

    writeFile(sidecar, look);
    const HostRun healthy = kxhost({"edit", photo, folder.filePath("again.png")});
    ASSERT_EQ(healthy.exitCode, 0) << healthy.err.toStdString();
    EXPECT_TRUE(healthy.err.isEmpty()) << healthy.err.toStdString();
    EXPECT_TRUE(QDir(folder.path()).entryList({"p.vyn*damaged*"}, QDir::Files).isEmpty());
    EXPECT_EQ(readFile(folder.filePath("again.png")), readFile(folder.filePath("look.png")))
        << "the saved look is applied again";
}
