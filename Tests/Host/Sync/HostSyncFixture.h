// A catalog's sync through one stand-in server, as kxhost processes of their own run it.
#pragma once

#include "SyncServer/SyncServerStandIn.h"
#include "Tests/Support/HostRun.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

/// One account on a stand-in server, whose password kxhost takes from its environment, and a folder for catalogs.
class HostSyncFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mServer.writeCaFile(path("ca.pem")));
        mServer.addAccount("user@example.com", "password");
        // kxhost takes the account's password from its environment.
        qputenv("KXHOST_SYNC_PASSWORD", "password");
    }

    void TearDown() override
    {
        // A test unhooks the callbacks that use its locals; none that it left runs once it has ended.
        mServer.onRequest = nullptr;
        mServer.storage().onRequest = nullptr;
        mServer.storage().stallUpload = nullptr;
    }

    QString path(const QString& name) const { return mFolder.filePath(name); }

    /// A sync of the catalog, with the server's storage named and a long wait.
    QStringList syncArguments(const QString& catalog, const QStringList& extra = {})
    {
        return QStringList {"sync",         path(catalog), "https://" + mServer.serverName(),  "--ca",
                            path("ca.pem"), "--storage",   mServer.storage().url().toString(), "--wait",
                            "60000"}
             + extra;
    }

    const QStringList enrol {"--email", "user@example.com"};
    QTemporaryDir mFolder;
    SyncServerStandIn mServer;
};
