/*
 * Runs word lists through the option parser and reads the result back by long option name, as
 * values, presence and leftover positional words. A refused list must throw ArgumentError. The
 * same kind of option table also goes to the help formatter, whose text is compared character by
 * character.
 */
#include "core/args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"

namespace velcan {
namespace {

// An empty third field marks an option without a value, which is why --quiet=yes is refused below.
const std::vector<OptionSpec> kSpecs{
    {"count", 'n', "N", "how many"},
    {"log", 'l', "FILE", "where"},
    {"quiet", 'q', "", "say less"},
};

// The '\0' letter means there is no short spelling.
const std::vector<OptionSpec> kLongSpecs{
    {"j2534-pattern", '\0', "[incl:|excl:]MID:MDATA:PID:PDATA", "a pattern"},
    {"count", 'n', "N", "how many"},
};

ParsedArgs parse(std::vector<std::string> words) { return parseArgs(kSpecs, words); }

TEST(Args, TakesValuesInEverySpelling) {
  // The last list repeats the option: value() gives the later 5, not the 1.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"--count", "5"}, {"--count=5"}, {"-n", "5"}, {"-n5"}, {"--count", "1", "-n", "5"}}) {
    const ParsedArgs args = parse(words);
    EXPECT_EQ(args.value("count"), "5") << words[0];
  }
}

TEST(Args, KeepsPositionalWordsInOrderAndEveryValueOfARepeatedOption) {
  // After "--" even --count is positional, and so is a lone "-".
  const ParsedArgs args = parse({"a", "--log", "x", "-q", "b", "-l", "y", "--", "--count", "-"});
  EXPECT_EQ(args.positional(), (std::vector<std::string>{"a", "b", "--count", "-"}));
  EXPECT_EQ(args.values("log"), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(args.has("quiet"));
  EXPECT_FALSE(args.has("count"));
  EXPECT_FALSE(args.value("count").has_value());
}

TEST(Args, KnowsHelpEverywhere) {
  EXPECT_TRUE(parse({"--help"}).has("help"));
  EXPECT_TRUE(parse({"x", "-h"}).has("help"));
}

TEST(Args, RefusesWhatTheSpecsDoNotAllow) {
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"-x"}, {"--count"}, {"-n"}, {"--quiet=yes"}, {"-qq"}}) {
    EXPECT_THROW(parse(words), ArgumentError) << words[0];
  }
}

TEST(Args, ListsTheOptionsInAlignedColumns) {
  EXPECT_EQ(formatOptionHelp(kSpecs),
            "  -n, --count N   how many\n"
            "  -l, --log FILE  where\n"
            "  -q, --quiet     say less\n"
            "  -h, --help      show this help and exit\n");
  // The usage text is too wide for the column, so its description moves to the next line and the
  // other rows alone set the column.
  EXPECT_EQ(formatOptionHelp(kLongSpecs),
            "      --j2534-pattern [incl:|excl:]MID:MDATA:PID:PDATA\n"
            "                 a pattern\n"
            "  -n, --count N  how many\n"
            "  -h, --help     show this help and exit\n");
}

}  // namespace
}  // namespace velcan
