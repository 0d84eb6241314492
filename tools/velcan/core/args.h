#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velcan {

// One option of a subcommand: "--name" and optionally "-c"; with a value it is given as
// "--name VALUE", "--name=VALUE", "-c VALUE" or "-cVALUE".
struct OptionSpec {
  std::string_view name;
  char shortName = '\0';
  std::string_view valueName;  // empty for a flag
  std::string_view help;
};

// The options and positional words of one command line. Every subcommand also knows --help.
class ParsedArgs {
 public:
  bool has(std::string_view name) const;
  // The value of the last occurrence, if the option was given.
  std::optional<std::string> value(std::string_view name) const;
  // The values of every occurrence, in command-line order.
  std::vector<std::string> values(std::string_view name) const;
  const std::vector<std::string>& positional() const { return m_positional; }

  void add(std::string_view name, std::string value) {
    m_options.emplace_back(name, std::move(value));
  }
  void addPositional(std::string word) { m_positional.push_back(std::move(word)); }

 private:
  std::vector<std::pair<std::string, std::string>> m_options;
  std::vector<std::string> m_positional;
};

// Throws ArgumentError for an unknown option, a missing value, or a value given to a flag.
// "--" ends the options; a lone "-" is a positional word.
ParsedArgs parseArgs(std::span<const OptionSpec> specs, std::span<const std::string> words);

// A command's own options, then each shared group it also takes, in that order.
std::vector<OptionSpec> joinOptions(std::vector<OptionSpec> own,
                                    std::initializer_list<std::span<const OptionSpec>> groups);

// The option list of --help, one option a line: "  -c, --name VALUE   help".
std::string formatOptionHelp(std::span<const OptionSpec> specs);

}  // namespace velcan
