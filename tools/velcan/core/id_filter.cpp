#include "id_filter.h"

#include <algorithm>
#include <string>

#include "errors.h"
#include "net_names.h"
#include "numbers.h"

namespace velcan {

IdFilter parseIdFilter(std::string_view text) {
  const std::size_t separator = text.find_first_of(":~");
  if (separator == std::string_view::npos) {
    throw ArgumentError("filter '" + std::string(text) +
                        "' is neither id:mask nor id~mask (hex, e.g. 123:7FF)");
  }
  IdFilter filter;
  filter.inverted = text[separator] == '~';
  filter.id = static_cast<uint32_t>(parseHex(text.substr(0, separator), UINT32_MAX, "filter id"));
  filter.mask =
      static_cast<uint32_t>(parseHex(text.substr(separator + 1), UINT32_MAX, "filter mask"));
  return filter;
}

bool passesAny(std::span<const IdFilter> filters, uint32_t frameId) {
  return filters.empty() || std::any_of(filters.begin(), filters.end(),
                                        [frameId](const IdFilter& f) { return f.passes(frameId); });
}

NetSpec parseNetSpec(std::string_view text) {
  NetSpec spec;
  std::size_t comma = text.find(',');
  spec.net = parseNet(text.substr(0, comma));
  while (comma != std::string_view::npos) {
    const std::size_t start = comma + 1;
    comma = text.find(',', start);
    spec.filters.push_back(parseIdFilter(text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
  }
  return spec;
}

}  // namespace velcan
