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

// Arrays are read up to a bound: every array, at any depth, keeps its first elements and
// drops the rest unread; brackets, commas and quotes inside strings are text.
TEST(Json, BoundArraysKeepTheFirstElementsOfEveryLongerArray)
{
    struct Case {
        const char* text;
        const char* bounded;  // with at most 3 elements an array
    };
    const Case cases[] = {
        {R"({"list":[1,2,3,4,5,6,7,8]})", R"({"list":[1,2,3]})"},
        {R"({"list":[{"id":"1"},{"id":"2"},{"id":"3"},{"id":"4"},{"id":"5"}],"hasmore":1})",
         R"({"list":[{"id":"1"},{"id":"2"},{"id":"3"}],"hasmore":1})"},
        // Nested arrays, each cut on its own; objects' members are no elements.
        {R"([[1,2,3,4],{"a":1,"b":2,"c":3,"d":4},[5,[6,7,8,9],7,8],9])",
         R"([[1,2,3],{"a":1,"b":2,"c":3,"d":4},[5,[6,7,8],7]])"},
        // Strings with brackets, commas and escaped quotes inside.
        {R"(["a,b","c]\"d,","[e",",",",",","])", R"(["a,b","c]\"d,","[e"])"},
        {R"({"t":"x,[y]","list":["\\",",","]","{"]})", R"({"t":"x,[y]","list":["\\",",","]"]})"},
        // At the bound, or short texts: as they are.
        {R"({"list":[1,2,3]} )", R"({"list":[1,2,3]} )"},
        {R"({"a":[1,2,3],"b":{"c":[4,5,6]}})", R"({"a":[1,2,3],"b":{"c":[4,5,6]}})"},
        // Malformed text stays malformed: an array never closed loses its tail, a stray
        // closer is copied.
        {R"({"list":[1,2,3,4,5,6,7)", R"({"list":[1,2,3)"},
        {R"(]],[1,2,3,4,5,6,7,8,9])", R"(]],[1,2,3])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool cut = false;
        const QByteArray bounded = json::boundArrays(c.text, 3, &cut);
        EXPECT_EQ(bounded.toStdString(), c.bounded);
        EXPECT_EQ(cut, bounded != QByteArray(c.text));
        EXPECT_EQ(json::parse(bounded).has_value(), json::parse(c.bounded).has_value());
    }

    // A million rows: the first thousand come back, the text after the list too.
    QByteArray huge = R"({"message":"ok","list":[)";
    for (int i = 0; i < 1000000; ++i)
        huge += (i ? R"(,{"id":")" : R"({"id":")") + QByteArray::number(i) + R"("})";
    huge += R"(],"hasmore":1})";
    const std::optional<QJsonValue> read = json::parse(json::boundArrays(huge, 1000));
    ASSERT_TRUE(read);
    const QJsonArray rows = read->toObject().value("list").toArray();
    ASSERT_EQ(rows.size(), 1000);
    EXPECT_EQ(rows.last().toObject().value("id").toString(), "999");
    EXPECT_EQ(read->toObject().value("hasmore").toInt(), 1);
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
