/*
 * Tests for reading JSON text into an ordered document and for two helpers that work on such
 * documents. Well-formed and malformed texts go through both the library parser and
 * read_json_text, and the results or error texts must agree. Further tests cover the callback for
 * replaced members, the nesting bound, a depth check on built values, and key lookup that writes
 * through to the object. Member order matters throughout, so keys_of lists keys as stored and
 * many_keys_with_repeats supplies large objects with duplicate keys.
 */
#include "core/json_reader.h"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace pelko {
namespace {

using Json = nlohmann::ordered_json;

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// An object of `keys` members where every fifth key comes back later with a new value.
std::string many_keys_with_repeats(int keys) {
    std::string text = "{";
    for (int i = 0; i < keys; ++i) {
        text += (i ? ", " : "") + std::string("\"k") + std::to_string(i) + "\": " + std::to_string(i);
        // The repeat trails its first occurrence by ten keys: i = 15 re-adds k5 as {"again": 15}.
        // k0 is never repeated because i must exceed 10, and the last few multiples of five stay
        // single too.
        if (i % 5 == 0 && i > 10) text += ", \"k" + std::to_string(i - 10) + "\": {\"again\": " + std::to_string(i) + "}";
    }
    return text + "}";
}

TEST(JsonReader, ReadsWhatTheLibraryParserReadsInFileOrderWithTheLastValueAtTheFirstPlace) {
    const std::vector<std::string> texts = {
        R"({"b": 1, "a": 2, "b": 3})",
        R"({"x": {"y": [1, 2.5, -3, 18446744073709551615, true, null, "s\u00e9"], "y": {}}, "": []})",
        R"([{"a": 1, "a": {"a": 2, "a": 3}}, [], {}])",
        R"("just text")",
        "  7 ",
        many_keys_with_repeats(3000),
    };
    for (const auto& text : texts) {
        const Json want = Json::parse(text);
        const Json got = read_json_text(text);
        EXPECT_EQ(got, want) << text.substr(0, 200);  // ordered: equal members in equal order
        if (want.is_object()) {
            EXPECT_EQ(keys_of(got), keys_of(want));
        }
    }
    // Errors keep the parser's own text.
    for (const std::string bad : {"", "{", R"({"a": tru})", "[1,]", "{} {}", "\"\xFF\"", "1e999"}) {
        std::string want;
        try {
            Json parsed = Json::parse(bad);
        } catch (const Json::exception& e) {
            // Catching the base exception matters for "1e999": it is valid JSON syntax, but the
            // number overflows a double, which the library reports as out_of_range rather than
            // parse_error.
            want = e.what();
        }
        try {
            (void)read_json_text(bad);
            ADD_FAILURE() << "read: " << bad;
        } catch (const JsonReadError& e) {
            EXPECT_EQ(e.what(), want) << bad;
        }
    }
}

TEST(JsonReader, ReportsEveryReplacedMemberWithItsPathInFileOrder) {
    std::vector<std::tuple<std::vector<std::string>, std::string, Json>> seen;
    JsonReadOptions options;
    // The path arrives by const reference and is copied, while the replaced value is an rvalue and
    // can be moved into the record.
    options.on_replaced = [&](const std::vector<std::string>& path, const std::string& key, Json&& value) {
        seen.emplace_back(path, key, std::move(value));
    };
    const Json doc = read_json_text(
        R"({"S": {"k": "first", "n": [0, {"k": 1, "k": 2}], "k": ""}, "S": {"k": "last"}, "t": 1})", options);
    using Path = std::vector<std::string>;
    ASSERT_EQ(seen.size(), 3u);
    // The path names the containers down to the object holding the key, with array positions as
    // decimal strings, and leaves out the key itself. The inner duplicate closes before the second
    // "k" of "S" is read, so it is reported first.
    EXPECT_EQ(seen[0], std::make_tuple(Path{"S", "n", "1"}, std::string("k"), Json(1)));
    EXPECT_EQ(seen[1], std::make_tuple(Path{"S"}, std::string("k"), Json("first")));
    EXPECT_EQ(std::get<0>(seen[2]), Path{});
    EXPECT_EQ(std::get<1>(seen[2]), "S");
    // The discarded "S" had already had its own "k" replaced, so it is handed over holding ""
    // rather than "first".
    EXPECT_EQ(std::get<2>(seen[2])["k"], "");
    EXPECT_EQ(doc, Json::parse(R"({"S": {"k": "last"}, "t": 1})"));
}

TEST(JsonReader, NestingPastTheBoundIsRefusedWhileReading) {
    // With n brackets, a scalar inside sits n levels down, but the innermost empty array only n -
    // 1. That is why arrays(513, "") is accepted and arrays(513, "1") is refused.
    auto arrays = [](int levels, const std::string& inner) {
        return std::string(levels, '[') + inner + std::string(levels, ']');
    };
    auto objects = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += "{\"a\": ";
        return text + "1" + std::string(levels, '}');
    };
    struct Case { const char* name; std::string text; bool accepted; };
    const Case cases[] = {
        {"innermost value 512 levels down", arrays(512, "1"), true},
        {"empty array 512 levels down", arrays(513, ""), true},
        {"a value 513 levels down", arrays(513, "1"), false},
        {"an empty array 513 levels down", arrays(514, ""), false},
        {"objects 512 levels down", objects(512), true},
        {"objects 513 levels down", objects(513), false},
        {"a million levels", arrays(1000000, ""), false},
    };
    for (const auto& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(read_json_text(c.text)) << c.name;
            continue;
        }
        try {
            (void)read_json_text(c.text);
            ADD_FAILURE() << c.name;
        } catch (const JsonReadError& e) {
            EXPECT_STREQ(e.what(), "nested deeper than 512 levels") << c.name;
        }
    }
    JsonReadOptions shallow;
    // The 1 in {"a": [1]} is two levels down, exactly at the bound; one more array puts it at
    // three.
    shallow.max_depth = 2;
    EXPECT_NO_THROW(read_json_text(R"({"a": [1]})", shallow));
    EXPECT_THROW(read_json_text(R"({"a": [[1]]})", shallow), JsonReadError);
}

TEST(JsonReader, NestsDeeperThanLooksAtEveryBranch) {
    struct Case { Json value; int bound; bool deeper; };
    const Case cases[] = {
        {1, 0, false},
        {Json::array(), 0, false},
        {Json::array({1}), 0, true},
        {Json::parse(R"({"a": 1, "b": {"c": [1, [2]]}})"), 4, false},  // the 2 lies four levels down
        {Json::parse(R"({"a": 1, "b": {"c": [1, [2]]}})"), 3, true},
        {Json::parse(R"([[1], 2, [[[3]]]])"), 3, true},
    };
    for (const auto& c : cases) EXPECT_EQ(nests_deeper_than(c.value, c.bound), c.deeper) << c.value.dump();
    // Built in place: a copy or a dump of it would itself recurse 100,000 levels.
    Json chain = 1;
    // Each pass moves the whole chain into a new one-element array, so the 1 ends up exactly
    // 100,000 levels down. A bound of 100000 is therefore met, not exceeded.
    for (int i = 0; i < 100000; ++i) chain = Json::array({std::move(chain)});
    EXPECT_TRUE(nests_deeper_than(chain, 512));
    EXPECT_FALSE(nests_deeper_than(chain, 100000));
}

TEST(JsonReader, MemberIndexFindsAndAppendsInOrderAcrossItsIndexThreshold) {
    Json object = Json::object();
    for (int i = 0; i < 5; ++i) object["pre" + std::to_string(i)] = i;
    MemberIndex index(object);
    // Keys repeat after 20, so k3 is set to 3 and then to 23, and k19 ends at 39. Overwriting must
    // not move a member, which the key list below checks.
    for (int i = 0; i < 40; ++i) index["k" + std::to_string(i % 20)] = i;  // second round overwrites
    index["pre2"] = "new";
    EXPECT_EQ(index.find("k19")->get<int>(), 39);
    EXPECT_EQ(index.find("absent"), nullptr);
    index.append("last", true);
    std::vector<std::string> want = {"pre0", "pre1", "pre2", "pre3", "pre4"};
    for (int i = 0; i < 20; ++i) want.push_back("k" + std::to_string(i));
    want.push_back("last");
    EXPECT_EQ(keys_of(object), want);
    EXPECT_EQ(object["pre2"], "new");
    EXPECT_EQ(object["k3"], 23);

    // An index over an object that is already large finds its members at once.
    Json large = read_json_text(many_keys_with_repeats(100));
    MemberIndex over(large);
    // In the generated text k5 starts as 5 and is replaced at i = 15, so the index must find the
    // later value.
    EXPECT_EQ(*over.find("k5"), Json::parse(R"({"again": 15})"));
    Json list = Json::array();
    // Braces are needed here: MemberIndex(list) as a statement would declare a new variable named
    // list instead of passing the array to the constructor.
    EXPECT_THROW(MemberIndex{list}, std::invalid_argument);
}

}  // namespace
}  // namespace pelko
