/*
 * Splits a command line into options and positional words according to a command's OptionSpec
 * list, and formats that list for --help. parseArgs looks each option up by its long or short form
 * and records it under its long name, which is what the ParsedArgs lookups search for. The help
 * option is built in: both finders test it first and formatOptionHelp adds it last, so commands do
 * not list it themselves. It is recorded like any flag, and acting on it is left to the caller.
 */
#include "args.h"

#include <algorithm>

#include "errors.h"

namespace velcan {
namespace {

constexpr OptionSpec kHelp{"help", 'h', "", "show this help and exit"};

// Returns a pointer into specs or to kHelp, and null for an unknown name; the list must outlive
// the pointer.
const OptionSpec* findLong(std::span<const OptionSpec> specs, std::string_view name) {
  if (name == kHelp.name) {
    return &kHelp;
  }
  auto it = std::find_if(specs.begin(), specs.end(),
                         [name](const OptionSpec& s) { return s.name == name; });
  return it != specs.end() ? &*it : nullptr;
}

const OptionSpec* findShort(std::span<const OptionSpec> specs, char name) {
  if (name == kHelp.shortName) {
    return &kHelp;
  }
  auto it = std::find_if(specs.begin(), specs.end(),
                         [name](const OptionSpec& s) { return s.shortName == name; });
  return it != specs.end() ? &*it : nullptr;
}

}  // namespace

bool ParsedArgs::has(std::string_view name) const {
  return std::any_of(m_options.begin(), m_options.end(),
                     [name](const auto& option) { return option.first == name; });
}

std::optional<std::string> ParsedArgs::value(std::string_view name) const {
  // Searched from the back, so "-n 1 -n 5" yields "5". A flag yields an empty string, not nullopt.
  for (auto it = m_options.rbegin(); it != m_options.rend(); ++it) {
    if (it->first == name) {
      return it->second;
    }
  }
  return std::nullopt;
}

std::vector<std::string> ParsedArgs::values(std::string_view name) const {
  std::vector<std::string> found;
  for (const auto& [optionName, optionValue] : m_options) {
    if (optionName == name) {
      found.push_back(optionValue);
    }
  }
  return found;
}

ParsedArgs parseArgs(std::span<const OptionSpec> specs, std::span<const std::string> words) {
  ParsedArgs parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // The length test lets an empty word and a lone "-" through as positional. A word such as "-5"
    // is taken for an option unless "--" came before it.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      parsed.addPositional(std::string(word));
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    std::optional<std::string> attached;
    if (word[1] == '-') {
      const std::string_view body = word.substr(2);
      const std::size_t equals = body.find('=');
      // Without an equals sign the position is npos and the name is the whole body. "--count="
      // attaches an empty value, which differs from a missing one.
      spec = findLong(specs, body.substr(0, equals));
      if (equals != std::string_view::npos) {
        attached = std::string(body.substr(equals + 1));
      }
    } else {
      spec = findShort(specs, word[1]);
      // The rest of the word is always a value, so short flags cannot be bundled: "-ab" with a
      // flag a fails because a takes no value.
      if (word.size() > 2) {
        attached = std::string(word.substr(2));
      }
    }
    if (spec == nullptr) {
      throw ArgumentError("unknown option " + std::string(word));
    }
    const std::string shown = "--" + std::string(spec->name);
    if (spec->valueName.empty()) {
      if (attached) {
        throw ArgumentError("option " + shown + " takes no value");
      }
      parsed.add(spec->name, "");
      continue;
    }
    if (!attached) {
      if (i + 1 == words.size()) {
        throw ArgumentError("option " + shown + " needs a value (" + std::string(spec->valueName) +
                            ")");
      }
      // Takes the next word as it stands, even one that starts with a dash or is "--", and steps
      // over it so it is not parsed again.
      attached = words[++i];
    }
    parsed.add(spec->name, std::move(*attached));
  }
  return parsed;
}

std::vector<OptionSpec> joinOptions(std::vector<OptionSpec> own,
                                    std::initializer_list<std::span<const OptionSpec>> groups) {
  // Appended after the command's own options, and the finders take the first match, so an own
  // option hides a group's option of the same name.
  for (const auto group : groups) {
    own.insert(own.end(), group.begin(), group.end());
  }
  return own;
}

std::string formatOptionHelp(std::span<const OptionSpec> specs) {
  // Options whose names are longer than this get their help on a line of its own.
  constexpr std::size_t kMaxColumn = 28;
  std::vector<std::pair<std::string, std::string_view>> rows;
  std::size_t width = 0;
  auto addRow = [&](const OptionSpec& spec) {
    // Four blanks stand in for "-c, " so that the long names line up.
    std::string left = spec.shortName != '\0' ? std::string("-") + spec.shortName + ", " : "    ";
    left += "--" + std::string(spec.name);
    if (!spec.valueName.empty()) {
      left += " " + std::string(spec.valueName);
    }
    // Only short enough rows set the column, so one long option does not push all the help to the
    // right. The help row always fits, so width is never 0.
    if (left.size() <= kMaxColumn) {
      width = std::max(width, left.size());
    }
    rows.emplace_back(std::move(left), spec.help);
  };
  for (const auto& spec : specs) {
    addRow(spec);
  }
  addRow(kHelp);
  std::string text;
  // Two blanks before the name and two after the column. With a width of 22, "-i, --interval MS"
  // has 17 characters and gets 7 blanks, so its help starts at column 26, as the indent does.
  const std::string indent(width + 4, ' ');
  for (const auto& [left, help] : rows) {
    if (left.size() > width) {
      text.append("  ").append(left).append("\n").append(indent).append(help).append("\n");
    } else {
      text.append("  ").append(left).append(width - left.size() + 2, ' ').append(help).append("\n");
    }
  }
  return text;
}

}  // namespace velcan
