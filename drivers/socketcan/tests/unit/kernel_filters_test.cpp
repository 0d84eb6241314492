#include "filters/kernel_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kit/status.h"
#include "socket/frame_codec.h"

namespace Vel::SocketCan {
namespace {

// Frames at the edges that filters have: around 0, the table's window, the 11-bit limit, the
// J2534 ranges below, the 29-bit limit; and random ones of both kinds.
std::vector<st_canmsg> sampleFrames() {
  std::vector<uint32_t> ids = {0,     1,     2,     0xFF,   0x100,   0x101,      0x17F,
                               0x180, 0x1FF, 0x200, 0x3FF,  0x400,   0x7FE,      0x7FF,
                               0x800, 0x801, 0xFFF, 0x1000, 0x12345, 0x1FFFFFFE, 0x1FFFFFFF};
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    ids.push_back(static_cast<uint32_t>(random()) & (i % 2 == 0 ? 0x7FFU : 0x1FFFFFFFU));
  }
  std::vector<st_canmsg> frames;
  for (const uint32_t id : ids) {
    for (const bool extended : {false, true}) {
      if (!extended && id > 0x7FF) {
        continue;
      }
      for (const bool remote : {false, true}) {
        st_canmsg frame{};
        frame.id = id;
        frame.extended = extended ? 1 : 0;
        frame.remote = remote ? 1 : 0;
        frame.len = static_cast<uint8_t>(id % 9);
        for (uint8_t b = 0; b < 8; ++b) {
          frame.data[b] = static_cast<uint8_t>(remote || b >= frame.len ? 0U : (id >> b ^ b * 37U));
        }
        frames.push_back(frame);
      }
    }
  }
  return frames;
}

struct Case {
  const char* name;
  std::function<void(Kit::FilterState&)> setUp;
  bool exact;
};

void mode(Kit::FilterState& f, e_FilterMode m) { ASSERT_EQ(Kit::setFilterMode(f, m), CAN_SUCCESS); }

std::vector<Case> cases() {
  return {
      {"no filter", [](Kit::FilterState&) {}, true},
      {"no filter, standard only", [](Kit::FilterState& f) { f.hwExtended = 0; }, true},
      {"table, empty", [](Kit::FilterState& f) { mode(f, e_FILTER_MODE_STANDARD); }, true},
      {"table, a few standard ids",
       [](Kit::FilterState& f) {
         mode(f, e_FILTER_MODE_STANDARD);
         for (int32_t id : {0, 1, 0x100, 0x101, 0x102, 0x103, 0x7FF}) {
           Kit::addId(f, id);
         }
       },
       true},
      {"table, all of it",
       [](Kit::FilterState& f) {
         mode(f, e_FILTER_MODE_STANDARD);
         Kit::enableAllIds(f, true);
       },
       true},
      {"table at an offset past 11 bits, standard mode",
       [](Kit::FilterState& f) {
         mode(f, e_FILTER_MODE_STANDARD);
         Kit::setIdOffset(f, 0x700);
         Kit::enableAllIds(f, true);
       },
       true},
      {"table, extended at an offset",
       [](Kit::FilterState& f) {
         mode(f, e_FILTER_MODE_EXTENDED);
         Kit::setIdOffset(f, 0x12000);
         for (int32_t id = 0x12300; id < 0x12400; id += 3) {
           Kit::addId(f, id);
         }
       },
       false},  // more entries than the kernel should test
      {"table, extended, a block",
       [](Kit::FilterState& f) {
         mode(f, e_FILTER_MODE_EXTENDED);
         Kit::setIdOffset(f, 0x12000);
         for (int32_t id = 0x12300; id < 0x12400; ++id) {
           Kit::addId(f, id);
         }
       },
       true},
      {"table, extended mode without extended ids",
       [](Kit::FilterState& f) {
         mode(f, e_FILTER_MODE_EXTENDED);
         Kit::enableAllIds(f, true);
         f.hwExtended = 0;
       },
       true},
      {"ranges: none", [](Kit::FilterState& f) { mode(f, e_FILTER_MODE_J2534); }, true},
      {"ranges: inclusive",
       [](Kit::FilterState& f) {
         mode(f, e_FILTER_MODE_J2534);
         Kit::addRange(f, e_J2534_MODE_INCL, 0x100, 0x17F);
         Kit::addRange(f, e_J2534_MODE_INCL, 0x7F0, 0x1000);
       },
       true},
      {"ranges: inclusive less exclusive",
       [](Kit::FilterState& f) {
         mode(f, e_FILTER_MODE_J2534);
         Kit::addRange(f, e_J2534_MODE_INCL, 0, 0x1FFFFFFF);
         Kit::addRange(f, e_J2534_MODE_EXCL, 0x101, 0x1FE);
         Kit::addRange(f, e_J2534_MODE_EXCL, 0x800, 0x800);
       },
       true},
      {"ranges: exclusive only, standard only",
       [](Kit::FilterState& f) {
         mode(f, e_FILTER_MODE_J2534);
         Kit::addRange(f, e_J2534_MODE_EXCL, 0x200, 0x3FF);
         f.hwExtended = 0;
       },
       true},
      {"patterns: inclusive on ids",
       [](Kit::FilterState& f) {
         mode(f, e_FILTER_MODE_J2534_2);
         Kit::addPattern(f, e_J2534_MODE_INCL, 0x700, 0, 0x100, 0);
         Kit::addPattern(f, e_J2534_MODE_INCL, 0x1FFFF000, 0, 0x12000, 0);
       },
       true},
      {"patterns: inclusive, standard only, one beyond 11 bits",
       [](Kit::FilterState& f) {
         mode(f, e_FILTER_MODE_J2534_2);
         Kit::addPattern(f, e_J2534_MODE_INCL, 0x1FFFFF00, 0, 0x100, 0);
         Kit::addPattern(f, e_J2534_MODE_INCL, 0x1FFFFF00, 0, 0x12300, 0);
         f.hwExtended = 0;
       },
       true},
      {"patterns: exclusive",
       [](Kit::FilterState& f) {
         mode(f, e_FILTER_MODE_J2534_2);
         Kit::addPattern(f, e_J2534_MODE_EXCL, 0x7F0, 0, 0x100, 0);
         Kit::addPattern(f, e_J2534_MODE_EXCL, 0x1, 0, 0x1, 0);
       },
       true},
      {"patterns: exclusive, standard only",
       [](Kit::FilterState& f) {
         mode(f, e_FILTER_MODE_J2534_2);
         Kit::addPattern(f, e_J2534_MODE_EXCL, 0x700, 0, 0x100, 0);
         f.hwExtended = 0;
       },
       true},
      {"patterns: both kinds of mode",
       [](Kit::FilterState& f) {
         mode(f, e_FILTER_MODE_J2534_2);
         Kit::addPattern(f, e_J2534_MODE_INCL, 0x700, 0, 0x100, 0);
         Kit::addPattern(f, e_J2534_MODE_EXCL, 0x7FF, 0, 0x101, 0);
       },
       false},
      {"patterns: on data bytes",
       [](Kit::FilterState& f) {
         mode(f, e_FILTER_MODE_J2534_2);
         Kit::addPattern(f, e_J2534_MODE_INCL, 0, 0xFF00000000000000ULL, 0, 0x1100000000000000ULL);
       },
       false},
  };
}

class KernelFilters : public testing::TestWithParam<Case> {};

// An exact list passes what the kit passes, no more and no less; any other passes everything,
// so that the kit alone decides.
TEST_P(KernelFilters, PassWhatTheKitPassesOrEverything) {
  Kit::FilterState filters;
  Kit::resetFilters(filters);
  GetParam().setUp(filters);
  const KernelFilter kernel = kernelFilterFor(filters);
  ASSERT_EQ(kernel.exact, GetParam().exact);
  EXPECT_LE(kernel.list.size(), kMaxKernelFilters);
  for (const st_canmsg& frame : sampleFrames()) {
    const bool kit = Kit::passesFilters(filters, frame);
    const bool socket = kernelPasses(kernel, toKernel(frame));
    if (kernel.exact) {
      ASSERT_EQ(socket, kit) << "id " << std::hex << frame.id << " extended " << +frame.extended
                             << " remote " << +frame.remote;
    } else {
      ASSERT_TRUE(socket) << "id " << std::hex << frame.id;
    }
  }
}

// While a confirmed transmission waits for its echoes the list also passes the frames sent, of
// either kind, and still everything the kit passes: no frame of the handle is lost meanwhile.
TEST_P(KernelFilters, WidenedForEchoesPassTheFramesSentAndWhatTheKitPasses) {
  Kit::FilterState filters;
  Kit::resetFilters(filters);
  GetParam().setUp(filters);
  std::vector<st_canmsg> sent(3);
  sent[0].id = 0x7FF;
  sent[1].id = 0x1FFFFFFE;
  sent[1].extended = 1;
  sent[2].id = 0x3;
  sent[2].remote = 1;
  std::vector<canfd_frame> kernelSent(sent.size());
  std::transform(sent.begin(), sent.end(), kernelSent.begin(),
                 [](const st_canmsg& frame) { return toKernelBuffer(frame); });
  const KernelFilter widened = withEchoesOf(kernelFilterFor(filters), kernelSent.data(),
                                            static_cast<int>(kernelSent.size()));
  EXPECT_LE(widened.list.size(), kMaxKernelFilters);
  for (st_canmsg frame : sent) {
    EXPECT_TRUE(kernelPasses(widened, toKernel(frame))) << "id " << std::hex << frame.id;
    frame.remote ^= 1U;
    EXPECT_TRUE(kernelPasses(widened, toKernel(frame))) << "the other kind of id " << frame.id;
  }
  for (const st_canmsg& frame : sampleFrames()) {
    if (Kit::passesFilters(filters, frame)) {
      ASSERT_TRUE(kernelPasses(widened, toKernel(frame))) << "id " << std::hex << frame.id;
    }
  }
}

TEST(KernelFilterEchoes, AListThatWouldGrowTooLongTakesEveryFrame) {
  Kit::FilterState filters;
  Kit::resetFilters(filters);
  ASSERT_EQ(Kit::setFilterMode(filters, e_FILTER_MODE_STANDARD), CAN_SUCCESS);
  std::vector<canfd_frame> sent;
  for (uint32_t id = 0; id <= kMaxKernelFilters; ++id) {
    st_canmsg frame{};
    frame.id = id;
    sent.push_back(toKernelBuffer(frame));
  }
  const KernelFilter widened =
      withEchoesOf(kernelFilterFor(filters), sent.data(), static_cast<int>(sent.size()));
  ASSERT_EQ(widened.list.size(), 1U);
  EXPECT_EQ(widened.list[0].can_mask, 0U);
  EXPECT_FALSE(widened.exact);
}

std::string caseName(const testing::TestParamInfo<Case>& param) {
  std::string name;
  for (const char c : std::string(param.param.name)) {
    name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Modes, KernelFilters, testing::ValuesIn(cases()), caseName);

// The kernel's own rule that the lists above must respect: an entry that selects standard
// frames compares only 11 identifier bits, so a block beyond them would match every frame.
TEST(KernelFilterModel, ComparesOnlyElevenBitsForAStandardEntry) {
  KernelFilter filter;
  filter.exact = true;
  filter.list.push_back({0x800, 0x1FFFF800 | CAN_EFF_FLAG});
  can_frame frame{};
  frame.can_id = 0x123;
  EXPECT_TRUE(kernelPasses(filter, frame));
  frame.can_id = 0x123 | CAN_EFF_FLAG;
  EXPECT_FALSE(kernelPasses(filter, frame));
}

TEST(KernelFilterModel, JoinedEntriesMustAllMatch) {
  KernelFilter filter;
  filter.exact = true;
  filter.join = true;
  filter.list.push_back({0x100 | CAN_INV_FILTER, 0x7FF});
  filter.list.push_back({0, CAN_EFF_FLAG});
  can_frame frame{};
  frame.can_id = 0x100;
  EXPECT_FALSE(kernelPasses(filter, frame));
  frame.can_id = 0x101;
  EXPECT_TRUE(kernelPasses(filter, frame));
  frame.can_id = 0x101 | CAN_EFF_FLAG;
  EXPECT_FALSE(kernelPasses(filter, frame));
}

}  // namespace
}  // namespace Vel::SocketCan
