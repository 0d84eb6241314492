#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kIdentifierCount = 2048;

// One byte per 11-bit identifier; only the value 1 means enabled.
struct st_id_array {
  uint8_t identifierArray[kIdentifierCount];
};

static_assert(sizeof(st_id_array) == 2048);
static_assert(offsetof(st_id_array, identifierArray) == 0);
