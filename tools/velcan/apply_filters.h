#pragma once

#include "channel.h"
#include "core/channel_filters.h"

namespace velcan {

// Sets the driver's filtering of an open channel: the mode first, then what it filters by.
void applyChannelFilters(Channel& channel, const ChannelFilters& filters);

}  // namespace velcan
