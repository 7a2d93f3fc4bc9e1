// The JSON writer's commas across nesting, and its two string forms side by side.
#include "platform/json_writer.h"

#include <gtest/gtest.h>

namespace rostermark::platform {
namespace {

TEST(JsonWriter, CommasSeparateValuesAtEveryDepthAndNeverFollowAnOpening) {
  std::string out;
  JsonWriter json(out);
  // An empty array or object writes no value of its own, yet the next key of the parent still
  // needs its comma.
  json.BeginObject().Key("empty").BeginArray().EndArray().Key("none").BeginObject().EndObject();
  json.Key("rows").BeginArray();
  for (int i = 0; i < 2; ++i) json.BeginObject().Member("n", i).Member("ok", i == 1).EndObject();
  json.BeginArray().Integer(-1).String("x").EndArray().EndArray();
  json.Member("last", "z").EndObject();
  EXPECT_EQ(out,
            R"({"empty":[],"none":{},"rows":[{"n":0,"ok":false},{"n":1,"ok":true},[-1,"x"]],)"
            R"("last":"z"})");
}

TEST(JsonWriter, TheWireFormIsAsciiAndTheByteFormKeepsEveryByte) {
  const std::string text = "a/\"\\\t\x01\x7f\xc3\xa9\xff";
  std::string wire, bytes;
  AppendJsonString(wire, text);
  AppendJsonString(bytes, text, JsonStrings::kBytes);
  EXPECT_EQ(wire, "\"a\\/\\\"\\\\\\t\\u0001\x7f\\u00E9\\uFFFD\"");
  EXPECT_EQ(bytes, "\"a/\\\"\\\\\\u0009\\u0001\\u007f\xc3\xa9\xff\"");
}

}  // namespace
}  // namespace rostermark::platform
