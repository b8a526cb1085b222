/*
 * Pins the text that literal() gives for numbers, strings, booleans and JSON trees, a notation
 * that matches Python's repr. Cases compare finished strings, so one changed quote, digit or
 * bracket fails. Nesting is bounded at 512 levels and tested on both sides of that bound.
 */
#include "core/literal.h"

#include <limits>

#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(Literal, FloatsReadLikeTheMessagesShowThem) {
    struct Case { double v; const char* text; };
    const Case cases[] = {
        {1.0, "1.0"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {100.0, "100.0"}, {1e16, "1e+16"},
        {1.5e16, "1.5e+16"}, {123456789012345.0, "123456789012345.0"}, {0.0001, "0.0001"},
        {0.00001, "1e-05"}, {2.5e-7, "2.5e-07"}, {0.0, "0.0"}, {1e300, "1e+300"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"}, {std::numeric_limits<double>::infinity(), "inf"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    // Comparing text lets the NaN row pass, since NaN never equals itself.
    for (const auto& c : cases) EXPECT_EQ(literal(c.v), c.text) << c.text;
}

TEST(Literal, TextBooleansNullAndContainers) {
    EXPECT_EQ(literal("abc"), "'abc'");
    EXPECT_EQ(literal("it's"), "\"it's\"");
    EXPECT_EQ(literal(std::string("a\\b")), "'a\\\\b'");
    EXPECT_EQ(literal(true), "True");
    EXPECT_EQ(literal(false), "False");
    // The ordered JSON type keeps insertion order, so 'b' stays ahead of 'a'.
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(R"({"b": [1, "x", null, true], "a": 2.0})");
    EXPECT_EQ(literal(j), "{'b': [1, 'x', None, True], 'a': 2.0}");
}

TEST(Literal, ContainersPastTheDepthBoundAreElided) {
    nlohmann::ordered_json chain = 1;
    // Moving hands the chain over; copying it would clone the whole nest on each of the 100000
    // rounds.
    for (int i = 0; i < 100000; ++i) chain = nlohmann::ordered_json::array({std::move(chain)});
    const std::string text = literal(chain);
    // Levels 0 to 511 print their brackets; the non-empty array at level 512 becomes [...].
    EXPECT_EQ(text, std::string(512, '[') + "[...]" + std::string(512, ']'));
    nlohmann::ordered_json edge = nlohmann::ordered_json::array();
    for (int i = 0; i < 512; ++i) edge = nlohmann::ordered_json::array({std::move(edge)});
    EXPECT_EQ(literal(edge), std::string(513, '[') + std::string(513, ']'));  // empty at level 512
}

}  // namespace
}  // namespace pelko
