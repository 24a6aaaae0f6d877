#include <gtest/gtest.h>

#include "runtime/json/json.h"

namespace wendrake {
namespace {

TEST(Json, KeepsKeyOrderAndTellsIntegersFromFloats) {
  auto parsed = json::parse(std::string_view(R"({"v":1,"type":"ping","ts":1.0,"seq":2})"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(json::dump(*parsed), R"({"v":1,"type":"ping","ts":1.0,"seq":2})");
  EXPECT_EQ(json::readInt(*parsed, "v"), 1);
  EXPECT_EQ(json::readInt(*parsed, "ts"), std::nullopt);
  EXPECT_EQ(json::readDouble(*parsed, "ts"), 1.0);
  EXPECT_EQ(json::readDouble(*parsed, "v"), 1.0);
}

TEST(Json, ReadersGiveNoneForWrongTypesAndNeverThrow) {
  const Json doc = *json::parse(std::string_view(
      R"({"n":"7","b":1,"s":5,"list":["a",2],"names":["a","b"],"obj":{},"arr":[],"big":18446744073709551615})"));
  struct Case {
    const char* key;
    bool intOk, doubleOk, boolOk, stringOk, listOk;
  };
  const Case cases[] = {
      {"n", false, false, false, true, false},   {"b", true, true, false, false, false},
      {"s", true, true, false, false, false},    {"list", false, false, false, false, false},
      {"names", false, false, false, false, true}, {"missing", false, false, false, false, false},
      {"big", false, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(json::readInt(doc, c.key).has_value(), c.intOk);
    EXPECT_EQ(json::readDouble(doc, c.key).has_value(), c.doubleOk);
    EXPECT_EQ(json::readBool(doc, c.key).has_value(), c.boolOk);
    EXPECT_EQ(json::readQString(doc, c.key).has_value(), c.stringOk);
    EXPECT_EQ(json::readStringList(doc, c.key).has_value(), c.listOk);
  }
  EXPECT_NE(json::readObject(doc, "obj"), nullptr);
  EXPECT_EQ(json::readObject(doc, "arr"), nullptr);
  EXPECT_NE(json::readArray(doc, "arr"), nullptr);
  EXPECT_EQ(json::readInt(Json::array(), "n"), std::nullopt);
}

TEST(Json, InvalidTextGivesNoneAndBadUtf8DumpsReplaced) {
  EXPECT_FALSE(json::parse(std::string_view("{\"a\":")));
  EXPECT_FALSE(json::parse(QByteArray()));
  Json bad = std::string("\xff\xfe");
  EXPECT_NO_THROW(json::dump(bad));
  EXPECT_EQ(json::asQString(Json("日本")).value(), QStringLiteral("日本"));
}

}  // namespace
}  // namespace wendrake
