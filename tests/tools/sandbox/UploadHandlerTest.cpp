// The upload handler: object-store uploads and their tokens.

#include "tests/tools/sandbox/SandboxFixture.h"

namespace {

struct UploadCase {
    const char* name;
    bool goodToken;
    const char* key;
    QByteArray data;
    int status;
};

class SandboxUploadTest : public SandboxTest {
protected:
    Reply upload(const QString& token, const std::string& key, const QByteArray& data)
    {
        const QUrl base(box->baseUrl(sandbox::Host::Upload));
        httplib::Client client(base.host().toStdString(), base.port());
        // A 10 MB form on a busy machine takes its time.
        client.set_write_timeout(60);
        client.set_read_timeout(60);
        httplib::MultipartFormDataItems items{
            {"token", token.toStdString(), "", ""},
            {"key", key, "", ""},
            {"file", data.toStdString(), "file", "application/octet-stream"},
        };
        return toReply(client.Post("/", items));
    }
};

TEST_F(SandboxUploadTest, UploadsRoundTripUnderACheckedKey)
{
    const Reply tokenReply =
        get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Question&act=mobileUplodejk" + tokenOf("10000001"));
    const QString token = tokenReply.json.value("uptoken").toString();
    const QString domain = tokenReply.json.value("bucketDomain").toString();
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(domain + "/", box->baseUrl(sandbox::Host::Upload));

    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'p');
    const Reply stored = upload(token, "/1700000000", png);
    EXPECT_EQ(stored.status, 200);
    EXPECT_EQ(stored.json.value("key").toString(), "/1700000000");
    EXPECT_EQ(stored.json.value("hash").toString().size(), 40);
    // Served back at the address the app builds: the domain, "/", then the key.
    const Reply back = get(sandbox::Host::Upload, QUrl(domain + "/" + "/1700000000").path().toStdString());
    EXPECT_EQ(back.status, 200);
    EXPECT_EQ(back.contentType, "image/png");
    EXPECT_EQ(QByteArray::fromStdString(back.body), png);

    const UploadCase refused[] = {
        {"wrong token", false, "/2", "x", 401},
        {"parent folder", true, "/../accounts.json", "x", 400},
        {"inner slash", true, "a/b", "x", 400},
        {"empty key", true, "", "x", 400},
        {"only a slash", true, "/", "x", 400},
        {"empty file", true, "/3", "", 400},
        {"device name", true, "CON", "x", 400},
        {"device name with an extension", true, "/nul.png", "x", 400},
        {"line break at the end", true, "x.png\n", "x", 400},
        {"control character inside", true, "x\t.png", "x", 400},
        {"another user's avatar, not stored yet", true, "avatar-10000002-1700000000-ab", "x", 403},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const Reply r = upload(c.goodToken ? token : QStringLiteral("guess"), c.key, c.data);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.json.contains("hash"));
    }
    for (const char* never : {"/2", "/3", "/CON", "/nul.png", "/x.png", "/avatar-10000002-1700000000-ab"})
        EXPECT_EQ(get(sandbox::Host::Upload, never).status, 404) << never;
    EXPECT_EQ(upload(token, "avatar-10000001-1700000000-ab", png).status, 200) << "the user's own avatar";
}

// A file over what the upload host takes is refused as too large (413), told apart from a bad
// request: the app says why, rather than offering to send it again; one at the limit is stored.
TEST_F(SandboxUploadTest, AFileOverTheHostsLimitIsRefusedAsTooLarge)
{
    sandbox::Sandbox::Limits limits;
    EXPECT_EQ(limits.uploadFileBytes, 10 << 20) << "the host takes 10 MB";
    limits.uploadFileBytes = 1000;
    box.reset();
    startSandbox(limits);
    const QString token =
        get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Question&act=mobileUplodejk" + tokenOf("10000001"))
            .json.value("uptoken")
            .toString();
    ASSERT_FALSE(token.isEmpty());
    const Reply over = upload(token, "/over", QByteArray(1001, 'f'));
    EXPECT_EQ(over.status, 413);
    EXPECT_FALSE(over.json.contains("hash"));
    EXPECT_EQ(get(sandbox::Host::Upload, "/over").status, 404);
    EXPECT_EQ(upload(token, "/at", QByteArray(1000, 'f')).status, 200);
}

// Upload tokens go to signed-in users only, one per user, and end; an object is its
// storer's, never replaced by another user; each user has a share of the store.
TEST_F(SandboxUploadTest, UploadTokensAreEachUsersAndObjectsStayTheirOwners)
{
    pf::ScopedFakeClock clock(QDateTime::currentDateTime());
    sandbox::Sandbox::Limits limits;
    limits.uploadQuotaBytes = 1000;
    box.reset();
    startSandbox(limits);
    auto tokenFor = [&](const char* action, const std::string& credentials) {
        return get(sandbox::Host::MainApi, std::string("/index.php?app=wap&mod=") + action + credentials)
            .json.value("uptoken")
            .toString();
    };
    const char* actions[] = {"Question&act=mobileUplodejk", "Public&act=avatarUplodejk"};
    for (const char* action : actions) {
        SCOPED_TRACE(action);
        EXPECT_TRUE(tokenFor(action, "").isEmpty()) << "no token";
        EXPECT_TRUE(tokenFor(action, "&token=made-up").isEmpty());
    }
    const QString first = tokenFor(actions[0], tokenOf("10000001"));
    const QString second = tokenFor(actions[0], tokenOf("10000002"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(tokenFor(actions[1], tokenOf("10000001")), first) << "one per user";

    const QByteArray mine = QByteArray("\x89PNG\r\n\x1a\n", 8) + "first's";
    ASSERT_EQ(upload(first, "/avatar-1", mine).status, 200);
    EXPECT_EQ(upload(second, "/avatar-1", "second's").status, 403);
    EXPECT_EQ(QByteArray::fromStdString(get(sandbox::Host::Upload, "/avatar-1").body), mine);
    EXPECT_EQ(upload(first, "/avatar-1", mine + "again").status, 200) << "its owner may store it anew";

    // A share of the store: the first user's fills, the second still stores.
    const QByteArray big(250, 'b');  // four would fill the share alone
    int stored = 0;
    while (stored < 10 && upload(first, "/big-" + std::to_string(stored), big).status == 200)
        ++stored;
    EXPECT_EQ(stored, int(limits.uploadQuotaBytes / big.size()) - 1) << "the first object counts too";
    EXPECT_EQ(upload(first, "/one-more", big).status, 507);
    EXPECT_EQ(upload(second, "/theirs", big).status, 200);

    // A token ends; the user then gets a new one.
    clock->advance(sandbox::Sandbox::kUploadTokenLifetimeMs);
    EXPECT_EQ(upload(second, "/later", "x").status, 401);
    const QString renewed = tokenFor(actions[0], tokenOf("10000002"));
    EXPECT_NE(renewed, second);
    EXPECT_EQ(upload(renewed, "/later", "x").status, 200);

    // A new login ends the user's earlier upload token with the others.
    signIn("10000002");
    EXPECT_EQ(upload(renewed, "/after-login", "x").status, 401);
    const QString afterLogin = tokenFor(actions[0], tokenOf("10000002"));
    EXPECT_NE(afterLogin, renewed);
    EXPECT_EQ(upload(afterLogin, "/after-login", "x").status, 200);
}

}  // namespace
