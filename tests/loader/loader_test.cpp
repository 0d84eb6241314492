// The loader against real libraries, each run in the folder of one driver variant (see
// CMakeLists.txt): what it resolves, which platform calls it makes, and what a failed load
// leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <vel/VelAPI_Interface.h>

#include "driver/entry_points.h"
#include "driver/platform_library.h"

namespace {

using Vel::Driver::LoadQXAPI;
using Vel::Driver::nativeLibraryApi;
using Vel::Driver::PlatformLibraryApi;
using Vel::Driver::UnloadQXAPI;
using Vel::VelAPI_Interface::CCanChannel;
using Vel::VelAPI_Interface::LastLoadError;

// ---- The platform calls the loader makes ------------------------------------------------------

struct PlatformCalls {
  // The wrappers below can run on several threads at once, so these two are atomic, and lookedUp
  // and found are written under the mutex. Tests that read lookedUp or found directly do so while
  // no other thread runs.
  std::atomic<int> loads{0};
  std::atomic<int> releases{0};
  std::mutex mutex;
  std::vector<std::string> lookedUp;  // export names, in lookup order
  int found = 0;                      // lookups that gave an address

  void clear() {
    loads = 0;
    releases = 0;
    std::lock_guard guard(mutex);
    lookedUp.clear();
    found = 0;
  }
  std::size_t lookups() {
    std::lock_guard guard(mutex);
    return lookedUp.size();
  }
};

PlatformCalls platformCalls;

// The counted functions pass each call on to the native ones, so real libraries are loaded while
// the calls are recorded.
void* countedLoad() {
  ++platformCalls.loads;
  return nativeLibraryApi().load();
}

void* countedSymbol(void* library, const char* exportName) {
  void* address = nativeLibraryApi().symbol(library, exportName);
  // Taken after the native lookup, so the mutex is not held during the platform call.
  std::lock_guard guard(platformCalls.mutex);
  platformCalls.lookedUp.emplace_back(exportName);
  if (address != nullptr) ++platformCalls.found;
  return address;
}

void countedRelease(void* library) {
  ++platformCalls.releases;
  nativeLibraryApi().release(library);
}

std::string nativeLoadFailure() { return nativeLibraryApi().loadFailure(); }
std::string nativeLocation(void* library) { return nativeLibraryApi().location(library); }

// The last two functions are passed on uncounted, so asking for a failure's reason or a library's
// location does not disturb expectNoPlatformCall.
constexpr PlatformLibraryApi kCountedPlatform{countedLoad, countedSymbol, countedRelease,
                                              nativeLoadFailure, nativeLocation};

// A platform on which no library loads, for a given reason.
void* refusedLoad() {
  ++platformCalls.loads;
  return nullptr;
}
std::string refusalReason() { return "refused by the test"; }

// Differs from kCountedPlatform only in the load and its reason. A refused load still counts in
// loads.
constexpr PlatformLibraryApi kRefusingPlatform{refusedLoad, countedSymbol, countedRelease,
                                               refusalReason, nativeLocation};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- The table ----------------------------------------------------------------------------------

struct Entry {
  const char* exportName;
  const void* address;
  bool optional;
};

// The 58 and then our own additions, the order in which the loader looks them up.
std::vector<Entry> table() {
  return {
#define VEL_DRIVER_EXPORT(exportName, variable, parameters, arguments) \
  {#exportName, reinterpret_cast<const void*>(Vel::Driver::variable), false},
#include "abi/driver_exports.def"
#undef VEL_DRIVER_EXPORT
#define VEL_DRIVER_EXPORT(exportName, variable, parameters, arguments) \
  {#exportName, reinterpret_cast<const void*>(Vel::Driver::variable), true},
#include "abi/driver_optional_exports.def"
#undef VEL_DRIVER_EXPORT
  };
}

std::vector<std::string> exportNames() {
  std::vector<std::string> names;
  for (const Entry& entry : table()) names.emplace_back(entry.exportName);
  return names;
}

// The handle and the addresses have to be null together: an address left behind would point into a
// released library.
void expectTableEmpty() {
  EXPECT_EQ(Vel::Driver::hVELDRV32API, nullptr);
  for (const Entry& entry : table()) EXPECT_EQ(entry.address, nullptr) << entry.exportName;
}

void expectNoPlatformCall() {
  EXPECT_EQ(platformCalls.loads, 0);
  EXPECT_EQ(platformCalls.lookups(), 0u);
  EXPECT_EQ(platformCalls.releases, 0);
}

// Construction failures are thrown as a character pointer with a fixed text.
void expectConstructionFails() {
  try {
    CCanChannel channel;
    ADD_FAILURE() << "the channel came into being";
  } catch (char* text) {
    EXPECT_STREQ(text, "CanNotLoadQxApi");
  } catch (...) {
    // A thrown const char* also ends up here, because a char* handler does not match it. The exact
    // type is thus part of the test.
    ADD_FAILURE() << "something other than char* thrown";
  }
}

class LoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    // Drops whatever is still loaded before the counters are cleared, so that this release is not
    // counted, and before the table is exchanged, so that it goes through the platform functions
    // in force until now.
    UnloadQXAPI();
    platformCalls.clear();
    previous_ = Vel::Driver::useLibraryApi(&kCountedPlatform);
  }
  void TearDown() override {
    // Unloads while the test's own table is still in force, then puts the earlier one back.
    UnloadQXAPI();
    Vel::Driver::useLibraryApi(previous_);
  }

 private:
  // The table that was in force before SetUp, as useLibraryApi returned it.
  const PlatformLibraryApi* previous_ = nullptr;
};

// ---- A complete driver ------------------------------------------------------------------------

using CompleteDriver = LoaderTest;

// The alias gives the common fixture a suite name of its own, so a run in one driver's folder can
// select the tests that fit that driver.
TEST_F(CompleteDriver, ResolvesEveryExportByItsExactNameInTheListsOrder) {
  ASSERT_EQ(LoadQXAPI(), 0);
  EXPECT_EQ(platformCalls.loads, 1);
  EXPECT_EQ(platformCalls.lookedUp, exportNames());
  EXPECT_EQ(platformCalls.releases, 0);
  ASSERT_NE(Vel::Driver::hVELDRV32API, nullptr);
  for (const Entry& entry : table()) {
    EXPECT_NE(entry.address, nullptr) << entry.exportName;
    // Asks the loaded library again, past the counters, for the same name. Equal addresses show
    // that no entry received another export's function.
    EXPECT_EQ(entry.address, nativeLibraryApi().symbol(Vel::Driver::hVELDRV32API, entry.exportName))
        << entry.exportName;
  }
}

TEST_F(CompleteDriver, ASecondLoadMakesNoPlatformCall) {
  ASSERT_EQ(LoadQXAPI(), 0);
  // Copies of the addresses, since the table itself may change with the next load.
  std::vector<const void*> before;
  for (const Entry& entry : table()) before.push_back(entry.address);
  void* const handle = Vel::Driver::hVELDRV32API;
  platformCalls.clear();

  EXPECT_EQ(LoadQXAPI(), 0);
  expectNoPlatformCall();
  EXPECT_EQ(Vel::Driver::hVELDRV32API, handle);
  std::vector<const void*> after;
  for (const Entry& entry : table()) after.push_back(entry.address);
  EXPECT_EQ(after, before);
}

int32_t VEL_STDCALL keptClose(void*) { return 0; }

TEST_F(CompleteDriver, AnEntryAlreadySetIsNeitherLookedUpNorReplaced) {
  // Set by hand before the load, while the rest of the table is still empty after SetUp.
  Vel::Driver::lpfncanClose = keptClose;
  ASSERT_EQ(LoadQXAPI(), 0);
  std::vector<std::string> expected = exportNames();
  // One lookup fewer is expected, with the others still in the list's order.
  std::erase(expected, "canClose");
  EXPECT_EQ(platformCalls.lookedUp, expected);
  EXPECT_EQ(Vel::Driver::lpfncanClose, keptClose);
}

TEST_F(CompleteDriver, UnloadReleasesTheLibraryOnceAndLeavesNoAddress) {
  ASSERT_EQ(LoadQXAPI(), 0);
  // Forgets the load above, so that the counts below belong to the unload alone.
  platformCalls.clear();
  UnloadQXAPI();
  EXPECT_EQ(platformCalls.releases, 1);
  EXPECT_EQ(platformCalls.loads, 0);
  EXPECT_EQ(platformCalls.lookups(), 0u);
  expectTableEmpty();

  // The next load starts from scratch.
  platformCalls.clear();
  EXPECT_EQ(LoadQXAPI(), 0);
  EXPECT_EQ(platformCalls.loads, 1);
  EXPECT_EQ(platformCalls.lookups(), table().size());
}

TEST_F(CompleteDriver, UnloadWithNothingLoadedMakesNoPlatformCall) {
  // SetUp has already unloaded, so this call finds neither a library nor addresses.
  UnloadQXAPI();
  expectNoPlatformCall();
  expectTableEmpty();
}

// Both channels are alive at once, and the second finds the table filled by the first.
TEST_F(CompleteDriver, OnlyTheFirstChannelLoads) {
  CCanChannel first;
  CCanChannel second;
  EXPECT_EQ(platformCalls.loads, 1);
  EXPECT_EQ(platformCalls.lookups(), table().size());
  EXPECT_EQ(platformCalls.releases, 0);
}

TEST_F(CompleteDriver, ChannelsConstructedOnSeveralThreadsAtOnceLoadOnce) {
  constexpr int kThreads = 8;
  // A gate of mutex and condition variable rather than std::latch: MinGW's libstdc++ builds
  // atomic waits on a fallback that can miss a wake-up, and the test would hang under wine.
  std::mutex gate;
  std::condition_variable opened;
  int waiting = 0;
  std::atomic<int> constructed{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      {
        std::unique_lock lock(gate);
        // The eighth thread to arrive wakes the other seven, so the constructions start as close
        // together as possible. The predicate keeps a thread waiting after a spurious wake-up.
        if (++waiting == kThreads) {
          opened.notify_all();
        } else {
          opened.wait(lock, [&] { return waiting == kThreads; });
        }
      }
      // An exception leaving a thread function would end the whole process. Caught here, it shows
      // as a constructed count below 8.
      try {
        CCanChannel channel;
        ++constructed;
      } catch (...) {
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(constructed, kThreads);
  EXPECT_EQ(platformCalls.loads, 1);
  EXPECT_EQ(platformCalls.lookups(), table().size());
  EXPECT_EQ(platformCalls.releases, 0);
}

TEST_F(CompleteDriver, LastLoadErrorKeepsAFailuresReasonUntilALoadSucceeds) {
  // Replaces the table SetUp installed. previous_ is untouched, so TearDown still restores the
  // right one.
  Vel::Driver::useLibraryApi(&kRefusingPlatform);
  expectConstructionFails();
  EXPECT_EQ(LastLoadError(), "cannot load VELDRV32.dll: refused by the test");
  EXPECT_EQ(LastLoadError(), "cannot load VELDRV32.dll: refused by the test") << "read, not taken";

  Vel::Driver::useLibraryApi(&kCountedPlatform);
  CCanChannel channel;
  EXPECT_EQ(LastLoadError(), "");
}

// ---- No driver to be found --------------------------------------------------------------------

using NoDriver = LoaderTest;

TEST_F(NoDriver, LoadGivesOneAndTouchesNothingElse) {
  // LoadQXAPI gives 0 for a complete driver, 1 when no library could be loaded and 2 when a loaded
  // library lacks an export.
  EXPECT_EQ(LoadQXAPI(), 1);
  EXPECT_EQ(platformCalls.loads, 1);
  EXPECT_EQ(platformCalls.lookups(), 0u);
  EXPECT_EQ(platformCalls.releases, 0);
  expectTableEmpty();
}

TEST_F(NoDriver, EveryConstructionThrowsAndTriesTheLoadAgain) {
  expectConstructionFails();
  expectConstructionFails();
  // A failure is not remembered: two constructions make two load attempts, so a driver that
  // appears later can still be found.
  EXPECT_EQ(platformCalls.loads, 2);
  expectTableEmpty();
}

TEST_F(NoDriver, LastLoadErrorGivesThePlatformsReason) {
  expectConstructionFails();
  const std::string reason = LastLoadError();
  // Only the start is fixed by the loader. The rest is the platform's own wording, which the
  // branches below check in part.
  EXPECT_TRUE(reason.starts_with("cannot load VELDRV32.dll: ")) << reason;
#if defined(_WIN32)
  EXPECT_TRUE(contains(reason, "(error 126)")) << reason;  // ERROR_MOD_NOT_FOUND
#else
  EXPECT_TRUE(contains(reason, "VELDRV32.dll: cannot open shared object file")) << reason;
#endif
}

TEST_F(NoDriver, LastLoadErrorCanBeReadWhileOtherThreadsLoad) {
  expectConstructionFails();
  // Each failed load here gives the same text, so this one value serves for all the reads below.
  const std::string expected = LastLoadError();
  ASSERT_FALSE(expected.empty());
  std::atomic<int> differing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 20; ++i) expectConstructionFails();
    });
    // Four threads read 200 times each while four others make 20 failing loads each. A reason
    // cleared at the start of an attempt, or read half written, would differ from expected.
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (LastLoadError() != expected) ++differing;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(differing, 0);
}

// ---- A library of the other word size ---------------------------------------------------------

#if !defined(_WIN32)
using OtherWordSize = LoaderTest;

TEST_F(OtherWordSize, LastLoadErrorSaysSo) {
  EXPECT_EQ(LoadQXAPI(), 1);
  const std::string reason = LastLoadError();
  EXPECT_TRUE(contains(reason, "wrong ELF class")) << reason;
  EXPECT_TRUE(contains(
      reason, "another word size than this " + std::to_string(sizeof(void*) * 8) + "-bit program"))
      << reason;
}
#endif

#if defined(_WIN32)
// A VELDRV32.dll that is no library at all: Windows' text for it has an insert for the file.
using NotALibrary = LoaderTest;

TEST_F(NotALibrary, LastLoadErrorNamesTheFileWhereTheTextHasItsInsert) {
  EXPECT_EQ(LoadQXAPI(), 1);
  const std::string reason = LastLoadError();
  EXPECT_TRUE(contains(reason, "(error 193)")) << reason;  // ERROR_BAD_EXE_FORMAT
  // "%1 is not a valid Win32 application" on Windows, "Bad EXE format for %1" under wine.
  const std::string prefix = "cannot load VELDRV32.dll: ";
  ASSERT_TRUE(reason.starts_with(prefix)) << reason;
  EXPECT_TRUE(contains(reason.substr(prefix.size()), "VELDRV32.dll")) << reason;
  EXPECT_FALSE(contains(reason, "%1")) << reason;
}
#endif

// ---- A driver with the 58 exports only (the maker's)
// ---------------------------------------------

using ClassicDriver = LoaderTest;

TEST_F(ClassicDriver, LoadsWithEveryOptionalEntryNullAndNoLoadError) {
  // A failure first, so that an empty reason shows it was cleared.
  Vel::Driver::useLibraryApi(&kRefusingPlatform);
  expectConstructionFails();
  ASSERT_FALSE(LastLoadError().empty());
  Vel::Driver::useLibraryApi(&kCountedPlatform);
  platformCalls.clear();
  ASSERT_EQ(LoadQXAPI(), 0);
  EXPECT_EQ(LastLoadError(), "");
  EXPECT_EQ(platformCalls.lookedUp, exportNames()) << "the optional ones looked up all the same";
  EXPECT_EQ(platformCalls.releases, 0);
  int optional = 0;
  for (const Entry& entry : table()) {
    if (entry.optional) {
      ++optional;
      EXPECT_EQ(entry.address, nullptr) << entry.exportName;
    } else {
      EXPECT_NE(entry.address, nullptr) << entry.exportName;
    }
  }
  EXPECT_EQ(optional, Vel::Abi::kOptionalExportCount);
}

// ---- A driver without one of the exports -------------------------------------------------------

struct Incomplete {
  // Becomes the last part of the test's name, through incompleteName.
  const char* name;
  const char* folder;         // of the variant's VELDRV32.dll
  const char* missingExport;  // looked up letter for letter, and not there
  const char* presentAs;      // what the variant exports in its place
};

class IncompleteDriver : public LoaderTest, public testing::WithParamInterface<Incomplete> {
 protected:
  // The export names up to and including the missing one.
  static std::vector<std::string> namesThroughMissing() {
    std::vector<std::string> names = exportNames();
    const auto missing = std::find(names.begin(), names.end(), GetParam().missingExport);
    EXPECT_NE(missing, names.end());
    // Erases what follows the missing name: with it at index 4, names 0 to 4 stay. When it is not
    // in the list, end itself is passed, since end + 1 would be invalid, and the whole list stays.
    names.erase(missing == names.end() ? missing : missing + 1, names.end());
    return names;
  }
};

TEST_P(IncompleteDriver, TheVariantHasOnlyTheOtherSpelling) {
  // Makes sure the search found the intended variant, so the failure below is the spelling's.
  void* library = nativeLibraryApi().load();
  // Goes straight to the native functions, so neither the counters nor the loader's table change.
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(nativeLibraryApi().symbol(library, GetParam().missingExport), nullptr);
  EXPECT_NE(nativeLibraryApi().symbol(library, GetParam().presentAs), nullptr);
  nativeLibraryApi().release(library);
}

TEST_P(IncompleteDriver, LoadGivesTwoAndClearsTheEntriesFilledBefore) {
  EXPECT_EQ(LoadQXAPI(), 2);
  const std::vector<std::string> expected = namesThroughMissing();
  EXPECT_EQ(platformCalls.lookedUp, expected) << "no lookup after the missing export";
  // The missing export is looked up too but gives no address, hence one less. If it is the first
  // in the list, there is one lookup and nothing found.
  EXPECT_EQ(platformCalls.found, static_cast<int>(expected.size()) - 1)
      << "every export before the missing one was found and then cleared";
  EXPECT_EQ(platformCalls.loads, 1);
  // The library did load, so the failed attempt has to release it, once.
  EXPECT_EQ(platformCalls.releases, 1);
  expectTableEmpty();
}

TEST_P(IncompleteDriver, EveryConstructionThrowsAndTriesTheLoadAgain) {
  expectConstructionFails();
  expectConstructionFails();
  EXPECT_EQ(platformCalls.loads, 2);
  // Each failed attempt gives back the library it loaded, so repeated constructions do not pile up
  // references to it.
  EXPECT_EQ(platformCalls.releases, 2);
  expectTableEmpty();
}

TEST_P(IncompleteDriver, LastLoadErrorNamesTheMissingExportAndTheFileFound) {
  expectConstructionFails();
  const std::string reason = LastLoadError();
#if defined(_WIN32)
  const std::string file = std::string(GetParam().folder) + "\\VELDRV32.dll";
#else
  const std::string file = std::string(GetParam().folder) + "/VELDRV32.dll";
#endif
  // Comparing only the end leaves open which path stands before the variant's folder.
  EXPECT_TRUE(reason.ends_with(file + " lacks the export " + GetParam().missingExport)) << reason;
}

// gtest accepts only letters, digits and underscores in these names, and they have to differ
// within one instantiation.
std::string incompleteName(const testing::TestParamInfo<Incomplete>& variant) {
  return variant.param.name;
}

// The two misspelled variants differ from the wanted name in the case of a single letter, as
// canIdStatus does from canIDStatus, so a lookup that ignored case would wrongly accept them.
INSTANTIATE_TEST_SUITE_P(
    Variants, IncompleteDriver,
    testing::Values(Incomplete{"MissingGetApiRunning", "recording_missing_export", "_getApiRunning",
                               "velrec_not_getApiRunning"},
                    Incomplete{"MisspelledIdStatus", "recording_misspelled_idstatus", "canIDStatus",
                               "canIdStatus"},
                    Incomplete{"MisspelledHwSerialNumber", "recording_misspelled_hwserial",
                               "canGetHWSerialNumber", "canGetHwSerialNumber"}),
    incompleteName);

#if defined(_WIN32)
// A stdcall DLL exporting the names a Windows compiler decorates them with, _canOpen@36 and the
// like, rather than the bare names: the very first lookup fails.
INSTANTIATE_TEST_SUITE_P(Decorated, IncompleteDriver,
                         testing::Values(Incomplete{"DecoratedNames", "recording_decorated",
                                                    "canOpen", "_canOpen@36"}),
                         incompleteName);
#endif

}  // namespace
