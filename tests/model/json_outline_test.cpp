// Reading a document keeping only what an outline lists.

#include "model/json_outline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::json {
namespace {

TEST(JsonOutline, KeepsTheListedMembersAndTheElementsTaken) {
  std::vector<std::string> paths;
  int lists = 0;
  const Outline outline =
      Outline::object({{"a", {}},
                       {"list", Outline::array(
                                    Outline::object({{"k", {}}}),
                                    [&](Json&, std::size_t index, const std::string& path) {
                                      paths.push_back(path);
                                      return index % 2 == 0;
                                    },
                                    [&] { ++lists; })},
                       {"point", Outline::object({{"x", {}}})}});
  const Json kept = parseOutlined(
      R"({"a":1,"unlisted":{"deep":[[[1]]]},"list":[{"k":1,"z":[2]},{"k":2},{"k":3,"k":{"deep":[4]}}],)"
      R"("point":[1,2],"a":[5,6],"list2":[{"k":1}],"list":[7,{"k":8,"k":9}]})",
      outline);
  // A key given twice holds its last value; a value of another kind than the outline's is kept as
  // far as it tells its kind.
  EXPECT_EQ(kept, Json::parse(R"({"a":[],"list":[7],"point":[]})"));
  EXPECT_EQ(lists, 2);
  EXPECT_EQ(paths, (std::vector<std::string>{"list[0]", "list[1]", "list[2]", "list[0]", "list[1]"}));

  EXPECT_EQ(parseOutlined("[1,[2],{}]", Outline::array(Outline())), Json::parse("[1,[],{}]"));
  EXPECT_EQ(parseOutlined(" 5 ", Outline::object({})), Json(5));
}

TEST(JsonOutline, MalformedTextIsNamedAsTheWholeTreeNamesIt) {
  const Outline outline = Outline::object(
      {{"list", Outline::array(Outline(), [](Json& element, std::size_t index, const std::string& path) {
          if (!element.is_number()) throw DecodeError(path, "not a number");
          return index == 0;
        })}});
  EXPECT_EQ(parseOutlined(R"({"list":[1,2,3]})", outline), Json::parse(R"({"list":[1]})"));
  const auto problem = [&](const std::string& text) {
    try {
      parseOutlined(text, outline);
    } catch (const DecodeError& error) {
      return std::string(error.what());
    }
    return std::string("read");
  };
  EXPECT_EQ(problem(R"({"list":[1,"two",[3]]})"), "list[1]: not a number")
      << "the first, after the whole text";
  for (const std::string malformed :
       {R"({"list":[1,"two"],)", R"({"list":[1,"two"]} x)", R"({"list":[1,"two",1e400]})", ""}) {
    std::string expected;
    try {
      parse(malformed);
    } catch (const DecodeError& error) {
      expected = error.what();
    }
    EXPECT_EQ(problem(malformed), expected) << malformed;
  }
}

}  // namespace
}  // namespace korvane::json
