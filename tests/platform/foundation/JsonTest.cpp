#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

using namespace pf;

TEST(Json, LenientReadsOfLooselyTypedServerValues)
{
    struct Case {
        QJsonValue v;
        QString text;
        qint64 integer;
        bool flag;
    };
    const std::vector<Case> cases = {
        {QJsonValue("123"), "123", 123, true},
        {QJsonValue(123), "123", 123, true},
        {QJsonValue(1.5), "1.5", 1, true},
        {QJsonValue(9007199254740991.0), "9007199254740991", 9007199254740991LL, true},
        {QJsonValue(true), "1", 1, true},
        {QJsonValue(false), "0", 0, false},
        {QJsonValue("0"), "0", 0, false},
        {QJsonValue("true"), "true", 0, true},
        {QJsonValue("水稻"), "水稻", 0, false},
        {QJsonValue(" 42 "), " 42 ", 42, true},
        {QJsonValue(QJsonValue::Null), "", 0, false},
        {QJsonValue(QJsonValue::Undefined), "", 0, false},
        {QJsonValue(QJsonObject{{"a", 1}}), "", 0, false},
        {QJsonValue(QJsonArray{1}), "", 0, false},
        {QJsonValue(1e300), "1e+300", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(json::toBytes(c.v).toStdString());
        EXPECT_EQ(json::toString(c.v), c.text);
        EXPECT_EQ(json::toInteger(c.v), c.integer);
        EXPECT_EQ(json::toBool(c.v), c.flag);
    }
}

TEST(Json, ParseAcceptsAnyValueAndReportsErrors)
{
    EXPECT_EQ(json::parse(R"({"message":"ok"})")->toObject().value("message").toString(), "ok");
    EXPECT_EQ(json::parse("[1,2]")->toArray().size(), 2);
    EXPECT_EQ(json::parse("\"x\"")->toString(), "x");
    EXPECT_EQ(json::parse("7")->toInt(), 7);
    for (const char* bad : {"", "{", "ok", "{\"a\":1} {\"b\":2}", "1,2", "]["}) {
        QString err;
        EXPECT_FALSE(json::parse(bad, &err)) << bad;
        EXPECT_FALSE(err.isEmpty()) << bad;
    }
}

namespace {
struct Item {
    QString ID, name;
    void setKeyValues(const QJsonObject& o)
    {
        ID = json::string(o, "id");
        name = json::string(o, "name");
    }
};
}  // namespace

TEST(Json, ModelsFromAnArrayKeepOrderAndSkipNonObjects)
{
    const QJsonArray a{QJsonObject{{"id", 1}, {"name", "a"}}, 5, QJsonValue(), QJsonObject{{"id", "2"}}};
    auto items = json::modelsFromArray<Item>(a);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->ID, "1");
    EXPECT_EQ(items[0]->name, "a");
    EXPECT_EQ(items[1]->ID, "2");
    EXPECT_FALSE(json::modelFromValue<Item>(QJsonValue(3)));
    EXPECT_EQ(json::toBytes(QJsonValue("é")), QByteArray("\"é\""));
}
