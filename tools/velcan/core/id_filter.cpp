#include "id_filter.h"

#include <algorithm>
#include <string>

#include "errors.h"
#include "net_names.h"
#include "numbers.h"

namespace velcan {
namespace {

constexpr uint32_t kIdBits = 0x1FFFFFFF;
constexpr uint32_t kStandardIdBits = 0x7FF;
constexpr std::size_t kExtendedIdDigits = 8;

// The digits of a hex number, without a 0x prefix.
std::string_view hexDigitsOf(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  return text;
}

}  // namespace

uint32_t filterId(const Frame& frame) {
  return (frame.id & kIdBits) | (frame.extended ? kExtendedFlag : 0) |
         (frame.remote ? kRemoteFlag : 0);
}

IdFilter parseIdFilter(std::string_view text) {
  const std::size_t separator = text.find_first_of(":~");
  if (separator == std::string_view::npos) {
    throw ArgumentError("filter '" + std::string(text) +
                        "' is neither id:mask nor id~mask (hex, e.g. 123:7FF)");
  }
  const std::string_view idText = text.substr(0, separator);
  IdFilter filter;
  filter.inverted = text[separator] == '~';
  filter.id = static_cast<uint32_t>(parseHex(idText, UINT32_MAX, "filter id"));
  filter.mask =
      static_cast<uint32_t>(parseHex(text.substr(separator + 1), UINT32_MAX, "filter mask"));
  // candump's reading: eight digits make an extended identifier.
  if (hexDigitsOf(idText).size() == kExtendedIdDigits) {
    filter.id |= kExtendedFlag;
  }
  // The kernel's: error frames are selected by the error mask alone, and a mask asking for the
  // extended flag on a standard identifier compares only the bits a standard one has.
  filter.mask &= ~kErrorFlag;
  if ((filter.mask & kExtendedFlag) != 0 && (filter.id & kExtendedFlag) == 0) {
    filter.mask &= kStandardIdBits | kExtendedFlag | kRemoteFlag;
  }
  return filter;
}

bool FilterSet::passes(const Frame& frame) const {
  if (ids.empty()) {
    return true;
  }
  const auto passing = [&frame](const IdFilter& f) { return f.passes(frame); };
  return join ? std::all_of(ids.begin(), ids.end(), passing)
              : std::any_of(ids.begin(), ids.end(), passing);
}

void addFilter(FilterSet& set, std::string_view item) {
  if (item == "j" || item == "J") {
    set.join = true;
  } else if (!item.empty() && item.front() == '#') {
    set.errorMask = static_cast<uint32_t>(parseHex(item.substr(1), UINT32_MAX, "error mask"));
  } else {
    set.ids.push_back(parseIdFilter(item));
  }
}

NetSpec parseNetSpec(std::string_view text) {
  NetSpec spec;
  std::size_t comma = text.find(',');
  spec.net = parseNet(text.substr(0, comma));
  while (comma != std::string_view::npos) {
    const std::size_t start = comma + 1;
    comma = text.find(',', start);
    addFilter(spec.filters,
              text.substr(
                  start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
  }
  return spec;
}

}  // namespace velcan
