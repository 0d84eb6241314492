// Nets of the simulator: the rates of K-Line nets, handles of one net at different rates, and
// virtual nets that join nets to one bus.
#include "sim_session.h"

namespace Vel::SimTest {
namespace {

// Checks what handles on a net share: its owner, its baud rate and error counters, and the bus it
// is joined to. The ownership and rate tests change something through one handle and look for the
// effect through another. The virtual net tests join and part nets through a fixture, then send
// frames to see who hears whom. Joins belong to the bus and not to a channel, so the fixture
// records them and undoes them after each test.
constexpr eNetNumbers kNet = VIRTUAL_DEVICE_1_CH1;

TEST(Rates, KLineNetsTakeKLineRatesOnly) {
  auto can = openChannel(kNet);
  auto kLine = openChannel(KLINE_UNIT_CH1, {.baud = KLINE10400});
  EXPECT_EQ(kLine->CanSetBaudrateForce(KBITS500), CAN_INVALID_PARAMETER);
  EXPECT_EQ(kLine->CanSetBaudrate(KLINE57600), CAN_SUCCESS);
  EXPECT_EQ(statusOf(*can).get_Baud(), KBITS500);
  EXPECT_EQ(statusOf(*kLine).get_Baud(), KLINE57600);
}

// A controller at another rate hears only garbled frames: it receives nothing, and every such
// frame counts as an error frame of the net.
TEST(Rates, HandlesAtAnotherRateReceiveNothingAndCountErrors) {
  constexpr eNetNumbers net = DUSKO_1_CH1;  // one with counters
  auto fast = openChannel(net, {.baud = KBITS500});
  auto alsoFast = openChannel(net, {.baud = KBITS500});
  auto slow = openChannel(net, {.baud = KBITS250});
  // The bus outlives a single test, so the counters are cleared to make the exact figures below
  // hold.
  ASSERT_EQ(fast->CanResetCounter(), CAN_SUCCESS);

  sendAll(*fast, {message(1), message(2), message(3)});
  EXPECT_EQ(idsOf(drain(*alsoFast)), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_TRUE(drain(*slow).empty());
  CCounterData counters;
  ASSERT_EQ(fast->CanGetCounterExtended(counters), CAN_SUCCESS);
  // One error for each of the three frames, although the handle at the same rate received them
  // properly.
  EXPECT_EQ(counters.get_ErrCtr(), 3U);
  EXPECT_EQ(statusOf(*fast).get_ErrorFrameCounter(), 3U);
  // The net's rate is the one set last; the handle that differs from it flags an error.
  EXPECT_EQ(statusOf(*fast).get_Baud(), KBITS250);
  EXPECT_EQ(statusOf(*fast).get_ErrorFlag(), 1U);
  EXPECT_EQ(statusOf(*slow).get_ErrorFlag(), 0U);

  // The slow handle sends to nobody at its rate; a confirmed frame finds no one to acknowledge.
  ASSERT_EQ(slow->CanSetTxTimeout(50), CAN_SUCCESS);
  EXPECT_EQ(slow->CanConfirmedTransmit(message(4)), CAN_TX_TIMEOUT);
  ASSERT_EQ(slow->CanSend(message(5)), CAN_SUCCESS);
  EXPECT_TRUE(drain(*fast).empty());
  ASSERT_EQ(fast->CanGetCounterExtended(counters), CAN_SUCCESS);
  // Three from before and one for message 5. It counts once although two handles at the other rate
  // heard it, and the confirmed frame that timed out adds nothing.
  EXPECT_EQ(counters.get_ErrCtr(), 4U);

  // At one rate again, all hear each other and no more errors are counted.
  ASSERT_EQ(slow->CanSetBaudrateForce(KBITS500), CAN_SUCCESS);
  sendAll(*fast, {message(6)});
  // Just frame 6 arrives: the frames garbled earlier are not delivered once the rates agree.
  EXPECT_EQ(idsOf(drain(*slow)), std::vector<uint32_t>{6});
  ASSERT_EQ(fast->CanGetCounterExtended(counters), CAN_SUCCESS);
  EXPECT_EQ(counters.get_ErrCtr(), 4U);
  EXPECT_EQ(statusOf(*fast).get_ErrorFlag(), 0U);
}

// Joins and parts nets of this process's bus; parts them again when the test ends, as the bus
// outlives the test.
class VirtualNets : public testing::Test {
 protected:
  // CanSetVirtual takes nets as plain numbers.
  static uint32_t number(eNetNumbers net) { return static_cast<uint32_t>(net); }
  // The status is ignored, since a pair that the test parted itself or joined twice is refused
  // here. CanSetVirtual works on a channel that was never opened, so a temporary one will do.
  void TearDown() override {
    for (const auto& [phys, virt] : joined_) {
      CCanChannel().CanSetVirtual(number(phys), number(virt), 0);
    }
  }
  // The last argument is 1 to join and 0 to part. Successful joins alone are recorded, so a
  // refused one leaves nothing for TearDown to undo.
  eErrorCodesCanChannel join(eNetNumbers phys, eNetNumbers virt) {
    const eErrorCodesCanChannel status = CCanChannel().CanSetVirtual(number(phys), number(virt), 1);
    if (status == CAN_SUCCESS) {
      joined_.emplace_back(phys, virt);
    }
    return status;
  }
  // Leaves the pair in joined_; TearDown then tries it once more.
  static eErrorCodesCanChannel part(eNetNumbers phys, eNetNumbers virt) {
    return CCanChannel().CanSetVirtual(number(phys), number(virt), 0);
  }
  // Whether a frame from `from` reaches `to`, and only once.
  static bool reaches(CCanChannel& from, CCanChannel& to) {
    // Shared by all calls, so each one sends a new identifier and a leftover frame cannot pass for
    // the expected one. Starting at 0x100, standard identifiers last for 1792 calls.
    static uint32_t next = 0x100;
    const uint32_t id = next++;
    EXPECT_EQ(from.CanSend(message(id)), CAN_SUCCESS);
    // Draining also empties the target for the next call. Unread frames from elsewhere would make
    // the result false, so a test has to drain bystanders itself.
    const std::vector<uint32_t> got = idsOf(drain(to));
    EXPECT_LE(got.size(), 1U);
    return got == std::vector<uint32_t>{id};
  }

  std::vector<std::pair<eNetNumbers, eNetNumbers>> joined_;
};

TEST_F(VirtualNets, JoinedNetsCarryEachOthersFramesUntilParted) {
  auto a = openChannel(VIRTUAL_DEVICE_2_CH1);
  auto b = openChannel(VIRTUAL_DEVICE_3_CH1);
  EXPECT_FALSE(reaches(*a, *b));
  ASSERT_EQ(join(VIRTUAL_DEVICE_2_CH1, VIRTUAL_DEVICE_3_CH1), CAN_SUCCESS);
  EXPECT_TRUE(reaches(*a, *b));
  EXPECT_TRUE(reaches(*b, *a));
  EXPECT_EQ(join(VIRTUAL_DEVICE_2_CH1, VIRTUAL_DEVICE_3_CH1), CAN_SUCCESS) << "already joined";
  EXPECT_TRUE(reaches(*a, *b)) << "joining twice delivers once";

  ASSERT_EQ(part(VIRTUAL_DEVICE_2_CH1, VIRTUAL_DEVICE_3_CH1), CAN_SUCCESS);
  EXPECT_FALSE(reaches(*a, *b));
  EXPECT_FALSE(reaches(*b, *a));
  // Parting is not repeatable the way joining is: a second try is an error.
  EXPECT_EQ(part(VIRTUAL_DEVICE_2_CH1, VIRTUAL_DEVICE_3_CH1), CAN_INVALID_PARAMETER)
      << "nothing to part";
}

TEST_F(VirtualNets, PartingOneNetLeavesTheOthersJoined) {
  auto a = openChannel(VIRTUAL_DEVICE_2_CH1);
  auto b = openChannel(VIRTUAL_DEVICE_3_CH1);
  auto c = openChannel(VIRTUAL_DEVICE_4_CH1);
  ASSERT_EQ(join(VIRTUAL_DEVICE_2_CH1, VIRTUAL_DEVICE_3_CH1), CAN_SUCCESS);
  ASSERT_EQ(join(VIRTUAL_DEVICE_3_CH1, VIRTUAL_DEVICE_4_CH1), CAN_SUCCESS);
  // These two nets were never joined directly; they meet through the one in the middle.
  EXPECT_TRUE(reaches(*a, *c));
  // Also clears the frame the middle channel overheard.
  EXPECT_EQ(drain(*b).size(), 1U) << "every net of the bus hears it";

  // The second net named is the one that leaves. It drops off the bus altogether, losing its link
  // to the fourth device's net too, while the other two still hear each other.
  ASSERT_EQ(part(VIRTUAL_DEVICE_2_CH1, VIRTUAL_DEVICE_3_CH1), CAN_SUCCESS);
  EXPECT_FALSE(reaches(*b, *a));
  EXPECT_FALSE(reaches(*b, *c));
  EXPECT_TRUE(reaches(*a, *c));
  EXPECT_TRUE(reaches(*c, *a));
}

TEST_F(VirtualNets, RefusesWhatIsNoJoin) {
  EXPECT_EQ(join(VIRTUAL_DEVICE_2_CH1, VIRTUAL_DEVICE_2_CH1), CAN_INVALID_PARAMETER);
  EXPECT_EQ(join(VIRTUAL_DEVICE_2_CH1, static_cast<eNetNumbers>(17)), CAN_INVALID_NETNUMBER);
  EXPECT_EQ(join(static_cast<eNetNumbers>(-1), VIRTUAL_DEVICE_2_CH1), CAN_INVALID_NETNUMBER);
  // Called directly because join() passes a fixed 1; here the value 2 is what must be refused.
  EXPECT_EQ(CCanChannel().CanSetVirtual(VIRTUAL_DEVICE_2_CH1, VIRTUAL_DEVICE_3_CH1, 2),
            CAN_INVALID_PARAMETER);
  auto a = openChannel(VIRTUAL_DEVICE_2_CH1);
  auto b = openChannel(VIRTUAL_DEVICE_3_CH1);
  EXPECT_FALSE(reaches(*a, *b)) << "a refused join joins nothing";
}

}  // namespace
}  // namespace Vel::SimTest
