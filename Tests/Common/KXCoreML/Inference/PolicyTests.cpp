/*
 * Tests the backend policy by building small XML property lists in memory, loading them and
 * checking the decision each device gets. The string helpers nest: a backend entry, with its
 * optional targets, goes into a complete document, which is handed to loadPolicy as raw data. The
 * cases cover refused documents, the choice between targets and defaults, the hash behind
 * percentage rollouts, and the state file that holds the installation id. Only the last of these
 * touches the disk, in a temporary folder.
 */
#include "Common/KXCoreML/Inference/KXCoreMLBackendPolicy.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFDate.h"
#include "Tests/Support/TestSupport.h"

namespace {

/// A policy document with the given backends, between the usual header and footer.
CFDataPtr policyDocument(const QString& backends, const QString& revision = "<integer>4</integer>",
                         const QString& extra = {})
{
    // The revision is passed as a whole element, not a number, so a test can also vary its type.
    // The three-argument arg() substitutes in one pass, so a percent marker inside an inserted
    // fragment is not expanded again.
    return CFData::make(QString(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>schema_version</key><integer>1</integer><key>revision</key>%1
<key>backends</key><array>%2</array>%3
</dict></plist>)")
                            .arg(revision, backends, extra)
                            .toUtf8());
}

QString backend(const QString& provider, const QString& defaultPolicy, const QString& targets = {},
                const QString& enabled = "<true/>")
{
    // The provider fills both the id and the execution_provider, so two entries for one provider
    // also share their id.
    return QString(R"(<dict><key>id</key><string>%1</string><key>engine</key><string>onnxruntime</string>
<key>execution_provider</key><string>%1</string><key>enabled</key>%4
<key>default_policy</key><dict>%2</dict><key>targets</key><array>%3</array></dict>)")
        .arg(provider, defaultPolicy, targets, enabled);
}

KXCoreMLDevice device(const char* provider, uint32_t type, int64_t vendor)
{
    KXCoreMLDevice result;
    result.executionProvider = provider;
    result.type = type;
    result.id = {vendor, 1, 0};
    return result;
}

TEST(BackendPolicy, DocumentsThatDoNotParseLeaveAnInvalidPolicy)
{
    const QString good = backend("CPUExecutionProvider", "<key>enabled</key><true/>");
    // Each row has one defect. 3.0 is a whole number but is still refused because it is a real,
    // and 101 is the first integer above a full percentage.
    const std::pair<const char*, CFDataPtr> bad[] = {
        {"float revision", policyDocument(good, "<real>3.0</real>")},
        {"negative revision", policyDocument(good, "<integer>-1</integer>")},
        {"unknown engine", policyDocument(QString(good).replace("onnxruntime", "tflite"))},
        {"percentage 101", policyDocument(backend("A", R"(<key>enabled</key><true/><key>rollout</key>
            <dict><key>percentage</key><integer>101</integer><key>seed</key><string>s</string></dict>)"))},
        {"empty match",
         policyDocument(backend("A", "<key>enabled</key><true/>", R"(<dict><key>id</key><string>t</string>
            <key>match</key><dict/><key>policy</key><dict><key>enabled</key><true/></dict></dict>)"))},
        {"other match key",
         policyDocument(backend("A", "<key>enabled</key><true/>", R"(<dict><key>id</key><string>t</string>
            <key>match</key><dict><key>os</key><string>x</string></dict><key>policy</key><dict><key>enabled</key><true/></dict></dict>)"))},
        {"enabled as number", policyDocument(backend("A", "<key>enabled</key><integer>1</integer>"))},
    };
    for (const auto& [what, document] : bad) {
        // A new policy for each row keeps one row's outcome from hiding the next one's.
        KXCoreMLBackendPolicy policy;
        EXPECT_NE(policy.loadPolicy(document.get()), kKXNoError) << what;
        EXPECT_FALSE(policy.valid()) << what;
        EXPECT_TRUE(policy.backends().empty()) << what;
        EXPECT_FALSE(policy.allowsExecutionProviderRegistration("A")) << what;
    }
    // An empty backend list is valid, unlike the documents above: it loads, and a device then gets
    // a reason instead of a load error.
    KXCoreMLBackendPolicy empty;
    ASSERT_OK(empty.loadPolicy(policyDocument({}).get()));
    EXPECT_TRUE(empty.valid());
    EXPECT_EQ(empty.evaluate(device("CPUExecutionProvider", 1, -1)).reason, "unlisted_backend");
}

TEST(BackendPolicy, TargetsRolloutsAndTheRegistrationGate)
{
    // A GPU from vendor 4318 fits both targets. The narrower one is listed first, and the first
    // case below expects it to win.
    const QString targets = R"(
      <dict><key>id</key><string>nvidia-gpu</string><key>match</key><dict><key>device_type</key><string>gpu</string>
        <key>device_vendor</key><integer>4318</integer></dict><key>policy</key><dict><key>enabled</key><false/></dict></dict>
      <dict><key>id</key><string>any-gpu</string><key>match</key><dict><key>device_type</key><string>gpu</string></dict>
        <key>policy</key><dict><key>enabled</key><true/><key>rollout</key>
        <dict><key>percentage</key><integer>100</integer><key>seed</key><string>s</string></dict></dict></dict>)";
    // Percentages of 0 and 100 give the same answer for any installation, so this test needs no
    // loaded state.
    const QString rollout = R"(<key>enabled</key><true/><key>priority</key><integer>7</integer>
        <key>rollout</key><dict><key>percentage</key><integer>0</integer><key>seed</key><string>s</string></dict>)";
    // The repeated provider has no rollout in its second entry, yet the NPU case still expects
    // rollout_excluded: the first entry decides and the second is no fallback. The last entry is
    // disabled as a backend although its default policy is enabled.
    const QString document = backend("DmlExecutionProvider", rollout, targets)
                           + backend("DmlExecutionProvider", "<key>enabled</key><true/>")
                           + backend("OffExecutionProvider", "<key>enabled</key><true/>", {}, "<false/>");
    KXCoreMLBackendPolicy policy;
    ASSERT_OK(policy.loadPolicy(policyDocument(document, "<integer>4</integer>", R"(<key>vendor_priority</key><array>
        <dict><key>device_type</key><string>gpu</string><key>device_vendor</key><integer>4318</integer></dict></array>)")
                                    .get()));
    EXPECT_EQ(policy.revision(), 4);
    ASSERT_EQ(policy.vendorPriority().size(), 1u);
    EXPECT_THAT(policy.executionProviderNames(),
                testing::ElementsAre("DmlExecutionProvider", "DmlExecutionProvider", "OffExecutionProvider"));

    struct Case {
        KXCoreMLDevice device;
        const char* reason;
        const char* target;
        int64_t priority;
    };
    // The NPU matches neither target, so it falls to the default, whose 0 percent excludes it
    // while priority 7 is still reported. The lowercase name shows that providers are matched by
    // exact case.
    const Case cases[] = {
        {device("DmlExecutionProvider", kKXCoreMLDeviceTypeGPU, 4318), "policy_disabled", "nvidia-gpu", 7},
        {device("DmlExecutionProvider", kKXCoreMLDeviceTypeGPU, 0x1002), "allowed", "any-gpu", 7},
        {device("DmlExecutionProvider", kKXCoreMLDeviceTypeNPU, 0x1002), "rollout_excluded", "", 7},
        {device("dmlexecutionprovider", kKXCoreMLDeviceTypeGPU, 0x1002), "unlisted_backend", "", 0},
        {device("OffExecutionProvider", kKXCoreMLDeviceTypeGPU, 0x1002), "backend_disabled", "", 0},
    };
    for (const Case& test : cases) {
        const KXCoreMLBackendPolicyDecision decision = policy.evaluateAndLog(test.device);
        EXPECT_EQ(decision.reason, test.reason) << test.device.executionProvider;
        EXPECT_EQ(decision.targetID, test.target) << test.device.executionProvider;
        EXPECT_EQ(decision.priority, test.priority) << test.device.executionProvider;
        // The string_view makes this compare characters; two plain char pointers would compare
        // addresses.
        EXPECT_EQ(decision.allowed, std::string_view(test.reason) == "allowed");
    }
    // Targets inherit the default's priority, and its rollout unless they have their own. A default that lets no
    // installation in, with a target that does, may still be registered; a disabled backend never.
    EXPECT_TRUE(policy.allowsExecutionProviderRegistration("DmlExecutionProvider"));
    EXPECT_FALSE(policy.allowsExecutionProviderRegistration("OffExecutionProvider"));

    // This has to come last, because it replaces the loaded backends: the Dml provider listed
    // until now becomes unlisted.
    policy.setCPUOnlyFallback();
    EXPECT_TRUE(policy.valid());
    EXPECT_EQ(policy.evaluate(device("CPUExecutionProvider", kKXCoreMLDeviceTypeCPU, -1)).reason, "allowed");
    EXPECT_EQ(policy.evaluate(device("DmlExecutionProvider", kKXCoreMLDeviceTypeGPU, 1)).reason, "unlisted_backend");
}

TEST(BackendPolicy, RolloutBucketsFollowTheSeedAndTheInstallation)
{
    // MD5("s:id") begins 0x8ab3a1...: the bucket is the first eight bytes, big-endian, modulo 10000.
    uint8_t digest[kKXMD5Size];
    // The length 4 covers the characters of "s:id" without the terminating zero.
    KXUtilsCalculateMD5Std2("s:id", 4, digest);
    uint64_t expected = 0;
    // Each step moves the earlier bytes up by eight bits, so 0x8a followed by 0xb3 gives 0x8ab3,
    // and the first byte ends up highest. The result is compared whole, before any modulo.
    for (int i = 0; i < 8; ++i)
        expected = expected << 8 | digest[i];
    EXPECT_EQ(KXCoreMLBackendPolicy::rolloutHash("s", "id"), expected);
    // Swapping the arguments hashes "id:s", so the order of seed and installation matters.
    EXPECT_NE(KXCoreMLBackendPolicy::rolloutHash("id", "s"), expected);
}

TEST(BackendPolicy, TheStateKeepsTheInstallationAndTheRefreshTime)
{
    QTemporaryDir folder;
    const CFURLPtr state = CFURL::fromPath(folder.filePath("execution-provider-policy-state.plist"));
    KXCoreMLBackendPolicy policy;
    // The file does not exist yet. Loading still succeeds and supplies a new installation id, with
    // 0 as the time of the last refresh attempt.
    ASSERT_OK(policy.loadState(state));
    const std::string id = policy.installationID();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(policy.lastRefreshAttempt(), 0);

    // Nothing is saved explicitly, so getting the same id in a second object means the first load
    // wrote it to the file.
    KXCoreMLBackendPolicy again;
    ASSERT_OK(again.loadState(state));
    EXPECT_EQ(again.installationID(), id);

    const double now = 1e9;
    // Cleared before the question is asked, so the answer does not depend on the environment the
    // tests were started from.
    qunsetenv("KX_LOCAL_BUILD");
    EXPECT_TRUE(again.refreshDue(now));

    // An unreadable state file is not an error: loading succeeds with a different id. Since the id
    // goes into the rollout hash, such an installation can land in another bucket.
    writeFile(folder.filePath("execution-provider-policy-state.plist"), "not a property list");
    KXCoreMLBackendPolicy fresh;
    ASSERT_OK(fresh.loadState(state));
    EXPECT_NE(fresh.installationID(), id);
}

} // namespace
