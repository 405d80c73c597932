/*
 * Runs the Stability image client against an HTTPS server on the loopback interface, so that a
 * test can check both the request that went out and the result made of the reply. The suite's
 * setup makes one TLS identity and tells the HTTP layer its authority file; each test then gets
 * its own server, and the configured base address points at it. A test sets the reply with
 * `answer`, makes the call and reads the recorded requests back, with `formPart` taking the
 * multipart body apart. The server's handler shares the reply function with the test, so it is
 * called and replaced under one mutex.
 */
#include "Common/Config/KXConfig.h"
#include "Common/KXCoreML/Features/KXCoreMLImageGeneration.h"
#include "Common/KXCoreML/Features/KXCoreMLStabilityAPI.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <functional>
#include <mutex>

namespace {

const QString kKey = "sk-" + QString(48, 'k');

/// A JPEG of `size`, all of one grey.
QByteArray greyJPEG(_KXSize size, uint8_t level)
{
    const KXImagePtr image = KXImageMake({0, 0, size.width, size.height}, 8, 3);
    KXImageFill(image, level);
    CFDataPtr data;
    EXPECT_OK(KXImageFormatSaveImageToData(image, kKXImageFormatJPEG, data.out()));
    return data ? data->toQByteArray() : QByteArray();
}

/// The value of a form field of a multipart body, or of a file part's bytes, by its name.
QByteArray formPart(const HttpRequest& request, const QByteArray& name)
{
    const QByteArray type = request.header("content-type");
    const int at = type.indexOf("boundary=");
    if (at < 0)
        return {};
    // In the body each delimiter is the boundary parameter with two dashes before it. The 9 is the
    // length of `boundary=`, and all that follows is taken, so the boundary has to be the last
    // parameter of the header.
    QByteArray boundary = "--" + type.mid(at + 9);
    if (boundary.endsWith('"'))
        boundary.chop(1);
    boundary.replace("\"", "");
    qsizetype from = 0;
    while ((from = request.body.indexOf(boundary, from)) >= 0) {
        from += boundary.size();
        const qsizetype headersEnd = request.body.indexOf("\r\n\r\n", from);
        // The part ends where the next delimiter begins. After the closing delimiter there is
        // none, so the loop stops there and an unknown name gives an empty array.
        const qsizetype next = request.body.indexOf(boundary, from);
        if (headersEnd < 0 || next < 0)
            break;
        const QByteArray headers = request.body.mid(from, headersEnd - from);
        // The 4 skips the blank line after the headers, and the 2 drops the line break that
        // belongs to the next delimiter. With `headersEnd` at 100 and `next` at 150, the part is
        // the 44 bytes from 104 on.
        if (headers.contains("name=\"" + name + "\""))
            return request.body.mid(headersEnd + 4, next - headersEnd - 4 - 2);
    }
    return {};
}

class StabilityAPI : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_OK(startEngine());
        KXHttp::startup();
        sIdentity = new LoopbackTlsIdentity(LoopbackTlsIdentity::create());
        sFolder = new QTemporaryDir;
        const QString ca = sFolder->filePath("ca.pem");
        ASSERT_TRUE(sIdentity->writeCaFile(ca));
        KXHttp::setCertificateAuthorityFile(ca);
    }
    static void TearDownTestSuite()
    {
        // The HTTP layer lets go of the authority file before the folder that holds it is deleted.
        KXHttp::setCertificateAuthorityFile({});
        delete std::exchange(sIdentity, nullptr);
        delete std::exchange(sFolder, nullptr);
    }

    void SetUp() override
    {
        RenderTest::SetUp();
        mServer = std::make_unique<LoopbackServer>(
            [this](const HttpRequest& request) {
                std::lock_guard lock(mMutex);
                return mReply(request);
            },
            *sIdentity);
        useAddress(mServer->url().toString());
    }
    // The setting outlives the fixture, so the address is put back before the server goes.
    // Resetting the server again does no harm in a test that has already stopped it.
    void TearDown() override
    {
        useAddress("https://api.stability.ai");
        mServer.reset();
        RenderTest::TearDown();
    }

    static void useAddress(const QString& url)
    {
        ASSERT_OK(setConfigString("image_generation", "stability_base_url", url));
    }
    void answer(std::function<HttpReply(const HttpRequest&)> reply)
    {
        std::lock_guard lock(mMutex);
        mReply = std::move(reply);
    }

    static inline LoopbackTlsIdentity* sIdentity = nullptr;
    static inline QTemporaryDir* sFolder = nullptr;
    std::mutex mMutex;
    std::function<HttpReply(const HttpRequest&)> mReply = [](const HttpRequest&) { return HttpReply {}; };
    // Declared last and so destroyed first: its handler uses the mutex and the reply function
    // above.
    std::unique_ptr<LoopbackServer> mServer;
};

} // namespace

TEST_F(StabilityAPI, AnEraseSendsThePhotoAndMaskWithTheKeyAndTakesTheImageBack)
{
    const KXImagePtr photo = KXImageMake({0, 0, 320, 200}, 8, 3);
    KXImageFill(photo, 60);
    const KXImagePtr mask = KXImageMake({0, 0, 320, 200}, 8, 1);
    KXImageFill(mask, 255);
    answer([](const HttpRequest&) {
        HttpReply reply;
        reply.body = greyJPEG({320, 200}, 180);
        reply.headers["Content-Type"] = "image/jpeg";
        return reply;
    });
    KXCoreMLImageGenerationResult result;
    ASSERT_OK(KXCoreMLStabilityAPI(kKey).createErased(nullptr, photo, mask, false, 2, nullptr, result));
    EXPECT_EQ(result.status(), KXCoreMLImageGenerationResult::kSuccess);
    EXPECT_EQ(result.generatorName(), "Stability AI");
    const KXSharedPtrC<__KXImage> returned = result.pixels();
    ASSERT_TRUE(returned);
    EXPECT_EQ(KXImageGetBounds(returned), (_KXRect {0, 0, 320, 200}));
    // The middle pixel of the picture, at column 160 with three bytes to a pixel. JPEG is lossy,
    // so the grey may be off by 2.
    EXPECT_NEAR(returned->row<uint8_t>(100)[3 * 160], 180, 2);

    const auto requests = mServer->requests();
    ASSERT_EQ(requests.size(), 1u);
    const HttpRequest& request = requests.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path(), "/v2beta/stable-image/edit/erase");
    EXPECT_EQ(request.header("authorization"), ("Bearer " + kKey).toUtf8());
    EXPECT_EQ(request.header("accept"), "image/*");
    EXPECT_TRUE(formPart(request, "image").startsWith("\xFF\xD8")) << "a JPEG";
    EXPECT_TRUE(formPart(request, "mask").startsWith("\x89PNG"));
    EXPECT_EQ(formPart(request, "output_format"), "jpeg");
}

TEST_F(StabilityAPI, RefusalsAndOddRepliesBecomeStatuses)
{
    const KXImagePtr photo = KXImageMake({0, 0, 64, 48}, 8, 3);
    KXImageFill(photo, 60);
    const KXImagePtr mask = KXImageMake({0, 0, 64, 48}, 8, 1);
    KXImageFill(mask, 255);
    struct Case {
        int http;
        QByteArray type;
        QByteArray body;
        int status;
        QString title;
        QString message;
    };
    // For 401 the strings of `errors` are joined with a line break after each, and the number 3 is
    // passed over. Without such a list, as for 402, the name serves as both title and message. The
    // two 200 cases both give 5: the first has a readable JPEG under another content type, the
    // second the right type over bytes that are no picture.
    const Case cases[] {
        {401, "application/json", R"({"name":"T","errors":["A",3,"B"]})", 3, "T", "A\nB\n"},
        {402, "application/json", R"({"name":"N"})", 4, "N", "N"},
        {403, "text/plain", "no", 1, {}, {}},
        {500, "text/plain", "broken", 1500, {}, {}},
        {200, "image/webp", greyJPEG({64, 48}, 10), 5, {}, {}},
        {200, "image/jpeg", "not a picture", 5, {}, {}},
    };
    for (const Case& c : cases) {
        answer([&](const HttpRequest&) {
            HttpReply reply;
            reply.status = c.http;
            reply.body = c.body;
            reply.headers["Content-Type"] = c.type;
            return reply;
        });
        KXCoreMLImageGenerationResult result;
        // A refusal by the service is not an error of the call: the call returns without one, and
        // the status in the result tells what happened.
        EXPECT_OK(KXCoreMLStabilityAPI(kKey).createErased(nullptr, photo, mask, false, 1, nullptr, result));
        EXPECT_EQ(result.status(), c.status) << c.http;
        EXPECT_EQ(result.statusTitle(), c.title) << c.http;
        EXPECT_EQ(result.statusMessage(), c.message) << c.http;
        EXPECT_FALSE(result.pixels()) << c.http;
    }
    // No server: the transfer fails below HTTP.
    mServer.reset();
    // The setting still holds the address of the stopped server, so connecting fails, and this too
    // is reported in the result and not by the returned error.
    KXCoreMLImageGenerationResult result;
    EXPECT_OK(KXCoreMLStabilityAPI(kKey).createErased(nullptr, photo, mask, false, 1, nullptr, result));
    EXPECT_EQ(result.status(), KXCoreMLImageGenerationResult::kTransportFailed);
}

TEST_F(StabilityAPI, TheKeyGoesOnlyOverHttps)
{
    const KXImagePtr photo = KXImageMake({0, 0, 64, 48}, 8, 3);
    const KXImagePtr mask = KXImageMake({0, 0, 64, 48}, 8, 1);
    KXImageFill(photo, 0);
    KXImageFill(mask, 255);
    std::atomic<int> plainRequests = 0;
    // No identity is passed, so this server speaks plain HTTP. The count of 0 below shows that the
    // refusal came before any request was made.
    LoopbackServer plain([&](const HttpRequest&) {
        ++plainRequests;
        return HttpReply {};
    });
    useAddress(plain.url().toString());
    KXCoreMLImageGenerationResult result;
    EXPECT_EQ(KXCoreMLStabilityAPI(kKey).createErased(nullptr, photo, mask, false, 1, nullptr, result), kKXErrBadParam);
    EXPECT_EQ(plainRequests, 0);
    EXPECT_FALSE(result.pixels());
    // Being https is not enough: an address with a user name and password before the host is
    // refused too.
    useAddress("https://user:" + kKey + "@127.0.0.1/");
    EXPECT_EQ(KXCoreMLStabilityAPI(kKey).createErased(nullptr, photo, mask, false, 1, nullptr, result), kKXErrBadParam);
}

TEST_F(StabilityAPI, AnOutpaintSendsTheMarginsOfTheScaledCanvas)
{
    struct Case {
        _KXRectF image;
        _KXRectF canvas;
        std::vector<std::pair<QByteArray, QByteArray>> parts;
        QByteArray absent;
    };
    // The first image touches the canvas's right edge, as 3000 + 2000 = 5000, so no `right` field
    // may be sent; its left margin of 3000 goes out as 2000. In the second, right is 500 - 100 -
    // 300 = 100 and down is 400 - 100 - 200 = 100, sent unscaled.
    const Case cases[] {
        {{3000, 0, 2000, 1500}, {0, 0, 5000, 1500}, {{"left", "2000"}}, "right"},
        {{100, 100, 300, 200},
         {0, 0, 500, 400},
         {{"left", "100"}, {"right", "100"}, {"up", "100"}, {"down", "100"}},
         {}},
    };
    for (const Case& c : cases) {
        const KXImagePtr photo = KXImageMake({0, 0, int(c.image.width), int(c.image.height)}, 8, 3);
        KXImageFill(photo, 90);
        answer([](const HttpRequest&) {
            HttpReply reply;
            reply.body = greyJPEG({40, 30}, 200);
            reply.headers["Content-Type"] = "image/jpeg";
            return reply;
        });
        KXCoreMLImageGenerationResult result;
        ASSERT_OK(
            KXCoreMLStabilityAPI(kKey).createOutpaint(nullptr, photo, c.image, c.canvas, false, 2, nullptr, result));
        EXPECT_EQ(result.status(), KXCoreMLImageGenerationResult::kSuccess);
        const auto requests = mServer->requests();
        ASSERT_FALSE(requests.empty());
        // Both cases use the same server, whose list of requests grows, so the last one belongs to
        // this case.
        const HttpRequest& request = requests.back();
        EXPECT_EQ(request.path(), "/v2beta/stable-image/edit/outpaint");
        for (const auto& [name, value] : c.parts)
            EXPECT_EQ(formPart(request, name), value) << name.constData();
        if (!c.absent.isEmpty())
            EXPECT_TRUE(formPart(request, c.absent).isEmpty());
    }
}

TEST_F(StabilityAPI, TheFillThroughTheServiceKeepsThePhotoOutsideTheWidenedMask)
{
    const _KXRect bounds {0, 0, 200, 120};
    const KXImagePtr photo = KXImageMake(bounds, 8, 3);
    KXImageFill(photo, 50);
    const KXImagePtr mask = KXImageMake(bounds, 8, 1);
    KXImageFill(mask, 0);
    for (int y = 40; y < 80; ++y)
        std::fill_n(mask->row<uint8_t>(y) + 80, 40, uint8_t(255));
    // The service answers with one grey all over, even outside the mask, so a pixel that is still
    // 50 can only come from the photo.
    answer([](const HttpRequest&) {
        HttpReply reply;
        reply.body = greyJPEG({200, 120}, 220);
        reply.headers["Content-Type"] = "image/jpeg";
        return reply;
    });
    KXCoreMLImageGenerationParams params;
    params.setGenerationID(kKXCoreMLImageGenerationStabilityAI);
    params.setStabilityAPIKey(kKey);
    KXCoreMLImageGenerationResult result;
    KXCoreMLImageGeneration generation;
    ASSERT_OK(generation.createInpaint(params, nullptr, photo, mask, false, 2, nullptr, result));
    ASSERT_EQ(result.status(), KXCoreMLImageGenerationResult::kSuccess);
    const KXSharedPtrC<__KXImage> filled = result.pixels();
    ASSERT_TRUE(filled);
    // Far outside the mask the photo's value must be exact, with no JPEG tolerance; the middle of
    // the masked square takes the service's grey.
    EXPECT_EQ(filled->row<uint8_t>(5)[3 * 5], 50);
    EXPECT_NEAR(filled->row<uint8_t>(60)[3 * 100], 220, 2);
}
