// The friends handler: friends, follows, home pages and contacts.

#include "tests/tools/sandbox/SandboxFixture.h"

namespace {

// Runs the friend flow in order between seed accounts 10000001 and 10000003: a request has to be
// sent before it can be accepted, and accepted before the deletion can succeed.
TEST_F(SandboxTest, FriendsAreFoundAskedAcceptedAndDeleted)
{
    // The client posts straight to the main API host. zhuanti signs each path together with its
    // body, sends the body as JSON, and keeps only the parsed JSON of the reply.
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    auto zhuanti = [&](const std::string& action, const QJsonObject& body, const std::string& query = {}) {
        return toReply(client.Post(signedIn("/index.php?app=wap&mod=Zhuanti&act=" + action + query, body),
                                   QJsonDocument(body).toJson().toStdString(), "application/json"))
            .json;
    };
    auto friendsOf = [&](const char* uid) {
        QStringList ids;
        // The friend list is chosen by a service token for the uid, percent-encoded because it
        // goes into the query string. A forged token gets "error" rather than an empty list.
        const std::string token = QUrl::toPercentEncoding(serviceToken(uid)).toStdString();
        for (const QJsonValue& f : zhuanti("getfriendlistjk", {}, "&token=" + token).value("result").toArray())
            ids << f.toObject().value("id").toString();
        return ids;
    };
    EXPECT_EQ(friendsOf("10000001"), (QStringList{"10000002", "10000004", "10000005"}));
    EXPECT_TRUE(friendsOf("10000003").isEmpty()) << "the third seed account is nobody's friend";
    EXPECT_EQ(zhuanti("getfriendlistjk", {}, "&token=forged").value("message").toString(), "error");

    // A phone search returns the matched user's uid and whether the searcher is already a friend;
    // an unknown phone yields userinfo with no uid.
    const QJsonObject found =
        zhuanti("searchFriedndjk", {{"tel", "13800000000"}, {"uid", "10000003"}}).value("userinfo").toObject();
    EXPECT_EQ(found.value("uid").toString(), "10000001");
    EXPECT_FALSE(found.value("isfriend").toBool());
    EXPECT_TRUE(zhuanti("searchFriedndjk", {{"tel", "13900000000"}, {"uid", "10000003"}})
                    .value("userinfo")
                    .toObject()
                    .value("uid")
                    .isUndefined());

    // Read before the request, so the check after it sees exactly one more kept message for the
    // asked user.
    const int kept = box->messaging()->keptCount("10000001");
    EXPECT_EQ(zhuanti("sendRequestjk", {{"uid", "10000003"}, {"friendid", "10000001"}, {"verify", "我是小王"}})
                  .value("message")
                  .toString(),
              "ok");
    EXPECT_EQ(box->messaging()->keptCount("10000001"), kept + 1) << "the contact notice waits for the asked";
    // The newest request comes first: index 0 is the one just sent, carrying its verify text and
    // not yet accepted.
    const QJsonArray requests = zhuanti("myVerifyListjk", {{"uid", "10000001"}}).value("meg").toArray();
    ASSERT_EQ(requests.size(), 2) << "the new one and the seeded one";
    EXPECT_EQ(requests[0].toObject().value("uid").toString(), "10000003");
    EXPECT_EQ(requests[0].toObject().value("vmeg").toString(), "我是小王");
    EXPECT_FALSE(requests[0].toObject().value("isaccept").toBool());

    // Accepting 10000009 fails because that user sent no request. Accepting 10000003 puts each
    // user in the other's friend list.
    EXPECT_EQ(zhuanti("addFriedndjk", {{"myid", "10000001"}, {"touid", "10000009"}}).value("message").toString(),
              "error")
        << "no such request";
    EXPECT_EQ(zhuanti("addFriedndjk", {{"myid", "10000001"}, {"touid", "10000003"}}).value("message").toString(), "ok");
    EXPECT_TRUE(friendsOf("10000003").contains("10000001"));
    EXPECT_TRUE(friendsOf("10000001").contains("10000003"));
    // Expecting exactly one means the asker has no kept messages beforehand.
    EXPECT_EQ(box->messaging()->keptCount("10000003"), 1) << "the asker hears the acceptance";
    EXPECT_TRUE(zhuanti("myVerifyListjk", {{"uid", "10000001"}})
                    .value("meg")
                    .toArray()[0]
                    .toObject()
                    .value("isaccept")
                    .toBool());

    // Deleting the same pair a second time answers "error", so a deletion happens only once.
    EXPECT_EQ(zhuanti("deleteFriendjk", {}, "&uid=10000003&fid=10000001").value("message").toString(), "ok");
    EXPECT_FALSE(friendsOf("10000001").contains("10000003"));
    EXPECT_EQ(zhuanti("deleteFriendjk", {}, "&uid=10000003&fid=10000001").value("message").toString(), "error");
}

// A user's home page agrees with the user's own profile (avatar, level, points,
// signature, also after a change) and with the follow lists (picture, follow state); a
// sample farmer of those lists can be asked to be a friend.
TEST_F(SandboxMineTest, HomePagesAgreeWithProfilesAndFollowLists)
{
    // The home page of ta as seen by 10000003.
    auto page = [&](const QString& ta) {
        return mine("Profile", "homepagejk", {{"uid", "10000003"}, {"taid", ta}}).json.value("tainfo").toObject();
    };
    // For two farmers and the company account, profile and home page must agree as strings on
    // every listed key.
    for (const char* uid : {"10000001", "10000002", "8001"}) {
        SCOPED_TRACE(uid);
        const QJsonObject own = profile(uid), shown = page(uid);
        EXPECT_TRUE(own.value("image").toString().startsWith(box->baseUrl(sandbox::Host::Upload)));
        for (const char* key : {"image", "vNum", "points", "qianming"})
            EXPECT_EQ(own.value(key).toString(), shown.value(key).toString()) << key;
    }
    EXPECT_FALSE(page("10000001").value("qianming").toString().isEmpty());
    // The changed signature shows on the home page, so both views read one stored signature.
    mine("Public", "changeIntrojk", {{"uid", "10000001"}, {"qianming", "新签名"}});
    EXPECT_EQ(page("10000001").value("qianming").toString(), "新签名");

    // Each follow list is read at time 0 and at three other time values and merged by uid, so a
    // user met on several reads counts once.
    auto rows = [&](const char* action) {
        std::map<QString, QJsonObject> out;
        for (const char* time : {"0", "1796990000", "1796975000", "1796960000"})
            for (const QJsonValue& v :
                 mine("Public", action, {{"uid", "10000001"}, {"time", time}}).json.value("myfocusper").toArray())
                out[v.toObject().value("uid").toString()] = v.toObject();
        return out;
    };
    const auto following = rows("myFollowingjk"), fans = rows("myFollowerjk"), fresh = rows("myNewFollowerjk");
    int samples = 0;
    for (const auto& list : {following, fans, fresh})
        for (const auto& [uid, row] : list) {
            // Only uids from 10000200 up are sampled.
            if (uid.toLongLong() < 10000200)
                continue;
            SCOPED_TRACE(uid.toStdString());
            ++samples;
            const QJsonObject shown =
                mine("Profile", "homepagejk", {{"uid", "10000001"}, {"taid", uid}}).json.value("tainfo").toObject();
            EXPECT_EQ(row.value("uimage").toString(), shown.value("image").toString());
            EXPECT_FALSE(shown.value("image").toString().isEmpty());
            EXPECT_EQ(row.value("isfocus").toBool(), shown.value("isfocus").toBool());
            // Followed by the viewer, so at least one fan.
            EXPECT_GE(shown.value("fans_count").toString().toInt(), shown.value("isfocus").toBool() ? 1 : 0);
        }
    // More than twelve samples across the three lists keeps the checks from passing on next to
    // nothing.
    EXPECT_GT(samples, 12);
    // 10000204 is one of the sampled farmers and can be asked; 10009999 is unknown and gets
    // "error".
    EXPECT_EQ(mine("Zhuanti", "sendRequestjk", {{"uid", "10000001"}, {"friendid", "10000204"}, {"verify", "你好"}})
                  .json.value("message")
                  .toString(),
              "ok");
    EXPECT_EQ(mine("Zhuanti", "sendRequestjk", {{"uid", "10000001"}, {"friendid", "10009999"}, {"verify", "你好"}})
                  .json.value("message")
                  .toString(),
              "error");
}

// Phone contacts match by digits (a country code in front too): a friend, a user, nobody;
// an invitation is only noted; a profile page names its user; the code pictures read back.
TEST_F(SandboxTest, ContactsInvitationsProfilePagesAndCodePictures)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    const QJsonObject body{
        {"uid", "10000001"},
        {"list", QJsonArray{QJsonObject{{"name", "李"}, {"tel", "8613800000001"}}, QJsonObject{{"tel", "13800000002"}},
                            QJsonObject{{"name", "x"}, {"tel", "139"}}}}};
    const Reply r = toReply(client.Post(signedIn("/index.php?app=wap&mod=Zhuanti&act=getDirectoryjk", body),
                                        QJsonDocument(body).toJson().toStdString(), "application/json"));
    const QJsonArray info = r.json.value("info").toArray();
    ASSERT_EQ(info.size(), 3);
    // Per entry in order: "8613800000001" matches a friend after its 86 prefix ("2"),
    // "13800000002" is a user but no friend ("1"), and "139" is nobody ("0").
    const char* states[] = {"2", "1", "0"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(info[i].toObject().value("isfriend").toString(), states[i]) << i;
    EXPECT_EQ(info[1].toObject().value("vlname").toString(), "果园主小王");
    // A matched user comes back under vlname, with no phonename key.
    EXPECT_FALSE(info[1].toObject().contains("phonename"));

    // An invitation answers "OK", and its only trace is a log line.
    EXPECT_EQ(message("sendSMSjk", {{"phone", "139"}, {"type", "invite"}}), "OK");
    EXPECT_TRUE(logLines().contains("  invitation to 139"));

    const Reply page = get(sandbox::Host::MainApi, "/index.php?app=wap&mod=Profile&act=index&uid=10000002");
    EXPECT_NE(page.body.find("玉米种植户老李"), std::string::npos);

    // The album lives in a temporary directory. Each picture's first decoded code is compared, one
    // naming the profile page URL under the given base and one carrying a batch label.
    QTemporaryDir album;
    ASSERT_TRUE(sandbox::writeAlbumPictures(album.path(), "http://pages.test/"));
    const QStringList texts{pf::qr::read(QImage(album.filePath("IMG_20260101080000_c0de0001.png"))).at(0).text,
                            pf::qr::read(QImage(album.filePath("IMG_20260101080100_c0de0002.png"))).at(0).text};
    EXPECT_EQ(texts, (QStringList{"http://pages.test/index.php?app=wap&mod=Profile&act=index&uid=10000002",
                                  "玉米种子 郑单958 批次20260301"}));
}

}  // namespace
