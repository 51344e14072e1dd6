// The mine handler: the profile and its changes, feedback and the avatar token.

#include "tests/tools/sandbox/SandboxFixture.h"

namespace {

TEST_F(SandboxMineTest, ProfileShowsEveryChangeAndTheMerchantIsTheSeededCompany)
{
    // Reads the seeded profile through the fixture's profile helper; this first one is uid
    // 10000001.
    const QJsonObject farmer = profile("10000001");
    EXPECT_EQ(farmer.value("id").toString(), "10000001");
    EXPECT_EQ(farmer.value("role").toString(), "农户");
    EXPECT_FALSE(farmer.value("dingyue_count").toString().isEmpty());
    const QJsonObject merchant = profile("8001");
    EXPECT_EQ(merchant.value("role").toString(), "商家");
    // A merchant's image must already point at the sandbox's own upload host, so its address
    // depends on where that host listens.
    EXPECT_TRUE(merchant.value("image").toString().startsWith(box->baseUrl(sandbox::Host::Upload)));
    EXPECT_EQ(message("dologinjk", {{"phone", "13800000009"}, {"password", "farm1234"}}), "OK");
    // A uid the sandbox does not know yields a reply with no myinfo.
    EXPECT_FALSE(mine("Profile", "userInfojk", {}, "&uid=9999").json.contains("myinfo"));
    // The merchant's own tab and its company's page tell one level and one points figure.
    const QJsonObject company =
        mine("Profile", "companyjk", {{"cid", "8001"}, {"uid", "8001"}}).json.value("aa").toObject();
    // The merchant's vNum in its own tab is compared with level on the company page, so a change
    // to either handler must keep the two fields in step.
    EXPECT_EQ(merchant.value("vNum").toString(), company.value("level").toString());
    EXPECT_EQ(merchant.value("points").toString(), company.value("points").toString());

    const Reply name = mine("Public", "changeUnamejk", {{"uid", "10000001"}, {"uname", "新名字"}});
    EXPECT_TRUE(name.json.contains("useinfo"));
    EXPECT_EQ(mine("Public", "changeSexjk", {{"uid", "10000001"}, {"sex", "女"}}).json.value("message").toString(),
              "ok");
    // A signature of only spaces is accepted here, while an all-space name is refused further
    // down, so the two fields are checked differently.
    EXPECT_EQ(
        mine("Public", "changeIntrojk", {{"uid", "10000001"}, {"qianming", "  "}}).json.value("message").toString(),
        "ok");
    const QString picture = box->baseUrl(sandbox::Host::Upload) + "avatar-10000001-1-ab";
    const Reply avatar = mine("Public", "changeAvatarjk", {{"uid", "10000001"}, {"image", picture}});
    EXPECT_EQ(avatar.json.value("useinfo").toObject().value("image").toString(), picture);
    const QJsonObject changed = profile("10000001");
    EXPECT_EQ(changed.value("name").toString(), "新名字");
    EXPECT_EQ(changed.value("sex").toString(), "女");
    // The spaces come back unchanged, so the signature is stored as sent, not trimmed.
    EXPECT_EQ(changed.value("qianming").toString(), "  ");
    EXPECT_EQ(changed.value("image").toString(), picture);

    // Each case pairs an action with a body that the handler must reject.
    struct Refused {
        const char* action;
        QJsonObject body;
    };
    // The rejected inputs are a blank name, an unknown uid, an unlisted sex value, an image on
    // another host, a wrong old password and a new password the handler treats as too short.
    const Refused refused[] = {
        {"changeUnamejk", {{"uid", "10000001"}, {"uname", " "}}},
        {"changeUnamejk", {{"uid", "9999"}, {"uname", "x"}}},
        {"changeSexjk", {{"uid", "10000001"}, {"sex", "other"}}},
        {"changeAvatarjk", {{"uid", "10000001"}, {"image", "http://elsewhere.example/a.png"}}},
        {"changePasswordjk", {{"uid", "10000001"}, {"oldpwd", "wrong"}, {"newpwd", "newpass1"}}},
        {"changePasswordjk", {{"uid", "10000001"}, {"oldpwd", "farm1234"}, {"newpwd", "short"}}},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.action);
        const Reply reply = mine("Public", r.action, r.body);
        // A refusal must give message error and no useinfo, so no updated profile leaks out with
        // it.
        EXPECT_EQ(reply.json.value("message").toString(), "error");
        EXPECT_FALSE(reply.json.contains("useinfo"));
    }
}

TEST_F(SandboxMineTest, PasswordChangeFeedbackAndTheAvatarToken)
{
    // This uses uid 10000002, so uid 10000001's password stays farm1234 for the rest of the test.
    EXPECT_EQ(mine("Public", "changePasswordjk", {{"uid", "10000002"}, {"oldpwd", "farm1234"}, {"newpwd", "newpass1"}})
                  .json.value("message")
                  .toString(),
              "ok");
    // The old password must stop working and the new one must start, which ties phone 13800000001
    // to the changed account.
    EXPECT_NE(message("dologinjk", {{"phone", "13800000001"}, {"password", "farm1234"}}), "OK");
    EXPECT_EQ(message("dologinjk", {{"phone", "13800000001"}, {"password", "newpass1"}}), "OK");

    EXPECT_EQ(mine("Zhuanti", "feedbackjk", {{"uid", "10000001"}, {"feed", "好用"}}).json.value("message").toString(),
              "ok");
    // Empty feedback is refused.
    EXPECT_EQ(mine("Zhuanti", "feedbackjk", {{"uid", "10000001"}, {"feed", ""}}).json.value("message").toString(),
              "error");
    // The accepted feedback text has to appear in the sandbox log.
    EXPECT_TRUE(logLines().join("\n").contains("好用"));

    const Reply token =
        get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Public&act=avatarUplodejk" + tokenOf("10000001"));
    // The token handed out must match the one the sandbox keeps for that uid.
    EXPECT_EQ(token.json.value("uptoken").toString(), box->uploadTokenOf("10000001")->first);
    // bucketDomain comes without the trailing slash that baseUrl carries.
    EXPECT_EQ(token.json.value("bucketDomain").toString() + "/", box->baseUrl(sandbox::Host::Upload));
}

// A portrait changed before a restart is the same picture after it, though the hosts
// listen on other ports: its address names the upload host as it is now, the picture is
// still stored, and a state an earlier sandbox saved with its own port reads the same.
// The restart is offered the last start's ports.
TEST_F(SandboxMineTest, AnAvatarHoldsAcrossRestarts)
{
    const QString key = "avatar-10000001-1-ab";
    // Eight fixed leading bytes followed by 100 filler bytes, which are compared byte for byte
    // after each restart.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'p');
    const Reply token =
        get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Public&act=avatarUplodejk" + tokenOf("10000001"));
    const QUrl upload(box->baseUrl(sandbox::Host::Upload));
    httplib::Client client(upload.host().toStdString(), upload.port());
    const httplib::MultipartFormDataItems items{
        {"token", token.json.value("uptoken").toString().toStdString(), "", ""},
        {"key", key.toStdString(), "", ""},
        {"file", png.toStdString(), "file", "application/octet-stream"},
    };
    // The upload is posted as multipart form data with the token from the main API. ASSERT stops
    // the test here, because later rounds need a stored picture.
    ASSERT_EQ(toReply(client.Post("/", items)).status, 200);
    ASSERT_EQ(mine("Public", "changeAvatarjk", {{"uid", "10000001"}, {"image", upload.toString() + key}})
                  .json.value("message")
                  .toString(),
              "ok");

    // The loop runs twice. The second round edits the state file that the first round's restart
    // saved.
    for (const bool savedWithAPort : {false, true}) {
        SCOPED_TRACE(savedWithAPort ? "a state saved with the port" : "this sandbox's state");
        // Ports are captured before stop, because baseUrl cannot be read once box is reset.
        std::array<int, 4> ports{};
        for (int i = 0; i < 4; ++i)
            ports[size_t(i)] = QUrl(box->baseUrl(sandbox::Host(i))).port();
        box->stop();
        box.reset();
        if (savedWithAPort) {
            QFile f(statePath);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            QByteArray text = f.readAll();
            f.close();
            // The saved state holds the image as the {{upload}} marker plus the key, not as a
            // fixed host.
            ASSERT_TRUE(text.contains("{{upload}}" + key.toUtf8()));
            // The marker is replaced with a fixed host and port, so the file looks as if an
            // earlier sandbox had saved its own address.
            text.replace("{{upload}}", "http://127.0.0.1:1/");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
            f.close();
        }
        startSandbox();
        // The restarted sandbox must report the ports of the run that was just stopped.
        EXPECT_EQ(box->previousPorts(), ports);
        const QString image = profile("10000001").value("image").toString();
        // Whichever form was saved, the image reads back under the current upload host.
        EXPECT_EQ(image, box->baseUrl(sandbox::Host::Upload) + key);
        const Reply back = get(sandbox::Host::Upload, QUrl(image).path().toStdString());
        EXPECT_EQ(back.status, 200);
        // The file served from that path must be the bytes uploaded before the restarts.
        EXPECT_EQ(QByteArray::fromStdString(back.body), png);
    }
}

}  // namespace
