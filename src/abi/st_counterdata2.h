#pragma once

#include <cstddef>
#include <cstdint>

// Counters of both nets of a device after one shared timer word; the two blocks interleave.
struct st_counterdata2 {
  uint32_t timer;
  uint32_t rxFrameCtr1;
  uint32_t txFrameCtr1;
  uint32_t txRemFrameCtr1;
  uint32_t txDatabyteCtr1;
  uint32_t rxDatabyteCtr1;
  uint32_t reserved0;
  uint32_t rxFrameCtr2;
  uint32_t txFrameCtr2;
  uint32_t txRemFrameCtr2;
  uint32_t txDatabyteCtr2;
  uint32_t rxDatabyteCtr2;
  uint32_t canCtrlFlags1;
  uint32_t canCtrlFlags2;
  uint32_t errCtr1;
  uint32_t errCtr2;
  uint32_t rxRemFrameCtr1;
  uint32_t erxFrameCtr1;
  uint32_t etxFrameCtr1;
  uint32_t etxRemFrameCtr1;
  uint32_t erxRemFrameCtr1;
  uint32_t rxRemFrameCtr2;
  uint32_t erxFrameCtr2;
  uint32_t etxFrameCtr2;
  uint32_t etxRemFrameCtr2;
  uint32_t erxRemFrameCtr2;
};

static_assert(sizeof(st_counterdata2) == 104);
static_assert(offsetof(st_counterdata2, timer) == 0);
static_assert(offsetof(st_counterdata2, rxFrameCtr1) == 4);
static_assert(offsetof(st_counterdata2, txFrameCtr1) == 8);
static_assert(offsetof(st_counterdata2, txRemFrameCtr1) == 12);
static_assert(offsetof(st_counterdata2, txDatabyteCtr1) == 16);
static_assert(offsetof(st_counterdata2, rxDatabyteCtr1) == 20);
static_assert(offsetof(st_counterdata2, reserved0) == 24);
static_assert(offsetof(st_counterdata2, rxFrameCtr2) == 28);
static_assert(offsetof(st_counterdata2, txFrameCtr2) == 32);
static_assert(offsetof(st_counterdata2, txRemFrameCtr2) == 36);
static_assert(offsetof(st_counterdata2, txDatabyteCtr2) == 40);
static_assert(offsetof(st_counterdata2, rxDatabyteCtr2) == 44);
static_assert(offsetof(st_counterdata2, canCtrlFlags1) == 48);
static_assert(offsetof(st_counterdata2, canCtrlFlags2) == 52);
static_assert(offsetof(st_counterdata2, errCtr1) == 56);
static_assert(offsetof(st_counterdata2, errCtr2) == 60);
static_assert(offsetof(st_counterdata2, rxRemFrameCtr1) == 64);
static_assert(offsetof(st_counterdata2, erxFrameCtr1) == 68);
static_assert(offsetof(st_counterdata2, etxFrameCtr1) == 72);
static_assert(offsetof(st_counterdata2, etxRemFrameCtr1) == 76);
static_assert(offsetof(st_counterdata2, erxRemFrameCtr1) == 80);
static_assert(offsetof(st_counterdata2, rxRemFrameCtr2) == 84);
static_assert(offsetof(st_counterdata2, erxFrameCtr2) == 88);
static_assert(offsetof(st_counterdata2, etxFrameCtr2) == 92);
static_assert(offsetof(st_counterdata2, etxRemFrameCtr2) == 96);
static_assert(offsetof(st_counterdata2, erxRemFrameCtr2) == 100);
