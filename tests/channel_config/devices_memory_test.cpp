// The device list when its record buffer cannot be had: this program's global allocation
// functions are replaced, so that a test can refuse the next array allocation.

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "driver_call_table.h"

namespace {
std::atomic<bool> refuseNothrowArrays{false};

void* allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void* allocateOrThrow(std::size_t size) {
  void* memory = allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
}  // namespace

// Every form on malloc and free, so that each release matches whichever form allocated.
void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return refuseNothrowArrays.load() ? nullptr : allocate(size);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace ChannelConfigTest {
namespace {

class NoDeviceListMemory : public DriverCallTest {
 protected:
  void TearDown() override {
    refuseNothrowArrays = false;
    DriverCallTest::TearDown();
  }
  CCanChannel channel;
};

TEST_F(NoDeviceListMemory, ListStaysAsItWasAndIsNotAskedFor) {
  for (const int32_t count : {0, 3}) {
    SCOPED_TRACE(count);
    driver().reset();
    driver().script("canGetNumberOfConnectedDevices",
                    VelRec::Answer{0, {VelRec::Output::of(0, count)}});
    CDeviceList list;
    auto kept = std::make_shared<CDevice>();
    kept->set_Name("kept");
    list.AddDevice(kept);

    refuseNothrowArrays = true;
    const auto status = channel.CanGetDeviceList(list);
    refuseNothrowArrays = false;

    EXPECT_EQ(status, CAN_NO_MEMORY_AVAILABLE);
    EXPECT_TRUE(driver().callsOf("canGetDeviceList").empty());
    ASSERT_EQ(list.get_Count(), 1u);
    EXPECT_EQ(list.get_GetDevice(0), kept);
    EXPECT_EQ(kept->get_Name(), "kept");
  }
}

TEST_F(NoDeviceListMemory, ListingWorksOnceMemoryIsBack) {
  driver().script("canGetNumberOfConnectedDevices",
                  VelRec::Answer{0, {VelRec::Output::of(0, int32_t{0})}});
  CDeviceList list;
  EXPECT_EQ(channel.CanGetDeviceList(list), CAN_SUCCESS);
  EXPECT_EQ(driver().callsOf("canGetDeviceList").size(), 1u);
}

}  // namespace
}  // namespace ChannelConfigTest
