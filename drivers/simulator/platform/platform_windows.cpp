// The operating system as 32-bit (and 64-bit) Windows offers it: QueryPerformanceCounter, named
// mutexes as the robust lock, named semaphores to wake waiters in other processes, the system's
// randomness and the standard error. The objects and the marks on them are in windows_objects.cpp
// and windows_hold.cpp.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_shared.h"

namespace Vel::Sim::Platform {

namespace {

using Windows::OwnedHandle;

constexpr uint64_t kMicrosPerSecond = 1'000'000;
constexpr uint64_t kMicrosPerMilli = 1'000;

uint64_t counterFrequency() {
  static const uint64_t frequency = [] {
    LARGE_INTEGER value{};
    QueryPerformanceFrequency(&value);
    return static_cast<uint64_t>(value.QuadPart);
  }();
  return frequency;
}

bool fillRandom(void* bytes, size_t size) {
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(bytes),
                                        static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::string hexOf(const unsigned char* bytes, size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kHex[bytes[i] >> 4U];
    text += kHex[bytes[i] & 0xFU];
  }
  return text;
}

// Milliseconds for a wait of timeoutUs, rounded up so that a wait never ends before its time;
// INFINITE only for no limit.
DWORD waitMillis(uint64_t timeoutUs) {
  if (timeoutUs == kWaitForever) {
    return INFINITE;
  }
  const uint64_t millis = (timeoutUs + kMicrosPerMilli - 1) / kMicrosPerMilli;
  return static_cast<DWORD>(std::min<uint64_t>(millis, INFINITE - 1));
}

}  // namespace

namespace Windows {

namespace {

// A SID of the process's token as text: its user (TokenUser) or the owner it gives the objects
// it makes (TokenOwner); empty when the system does not tell.
std::string tokenSid(TOKEN_INFORMATION_CLASS kind) {
  std::string text;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
    return text;
  }
  const OwnedHandle owned(token);
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || GetTokenInformation(token, kind, buffer.data(), size, &size) == 0) {
    return text;
  }
  PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                               : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
  char* sidText = nullptr;
  if (ConvertSidToStringSidA(sid, &sidText) != 0) {
    text = sidText;
    LocalFree(sidText);
  }
  return text;
}

}  // namespace

const std::string& userSid() {
  static const std::string sid = tokenSid(TokenUser);
  return sid;
}

const std::string& defaultOwnerSid() {
  static const std::string sid = tokenSid(TokenOwner);
  return sid;
}

SECURITY_ATTRIBUTES* ownerOnly(bool readOnly) {
  struct Attributes {
    SECURITY_ATTRIBUTES attributes{};
    bool made = false;
  };
  static Attributes kinds[2];
  static std::once_flag once;
  std::call_once(once, [] {
    // A protected DACL with the one entry for the user: nothing inherited, nobody else.
    const std::string& sid = userSid();
    if (sid.empty()) {
      return;
    }
    // Read-only keeps the attributes writable (FILE_GENERIC_READ | FILE_WRITE_ATTRIBUTES), so
    // that the owner can make the object writable again.
    const std::string rights[2] = {"GA", "0x120189"};
    for (int kind = 0; kind < 2; ++kind) {
      const std::string sddl = "D:P(A;;" + rights[kind] + ";;;" + sid + ")";
      PSECURITY_DESCRIPTOR descriptor = nullptr;
      if (ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                               &descriptor, nullptr) != 0) {
        kinds[kind].attributes = {sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
        kinds[kind].made = true;
      }
    }
  });
  Attributes& chosen = kinds[readOnly ? 1 : 0];
  return chosen.made ? &chosen.attributes : nullptr;
}

std::string kernelName(const std::string& prefix, const std::string& name) {
  std::string mapped = name;
  std::replace(mapped.begin(), mapped.end(), '\\', '/');
  return prefix + "/" + mapped;
}

std::string errorText(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length == 0 ? "error " + std::to_string(error) : std::string(text, length);
  if (text != nullptr) {
    LocalFree(text);
  }
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

}  // namespace Windows

uint64_t monotonicMicros() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
  const uint64_t frequency = counterFrequency();
  // In two parts, so that the product cannot overflow however long the machine runs.
  return ticks / frequency * kMicrosPerSecond + ticks % frequency * kMicrosPerSecond / frequency;
}

void sleepUntilMicros(uint64_t wakeAt) {
  // Sleep keeps to the system's timer tick, a millisecond or more: it takes the bulk, and the
  // last stretch yields the processor until the time has come.
  for (uint64_t now = monotonicMicros(); now < wakeAt; now = monotonicMicros()) {
    const uint64_t left = wakeAt - now;
    if (left > 2 * kMicrosPerMilli) {
      Sleep(static_cast<DWORD>(std::min<uint64_t>(left / kMicrosPerMilli - 1, INFINITE - 1)));
    } else if (SwitchToThread() == 0) {
      Sleep(0);
    }
  }
}

// Windows has no fork: the token made first lasts as long as the process.
uint64_t processToken() {
  static const uint64_t token = [] {
    uint64_t made = 0;
    if (!fillRandom(&made, sizeof made)) {
      // Without the system's randomness the clock and the process id still tell this process
      // from the others of this moment.
      LARGE_INTEGER now{};
      QueryPerformanceCounter(&now);
      made = static_cast<uint64_t>(now.QuadPart) ^ uint64_t { GetCurrentProcessId() } << 40U;
    }
    return made == 0 ? 1 : made;
  }();
  return token;
}

void reportOnce(Problem problem, const std::string& text) {
  static std::atomic<bool> reported[static_cast<size_t>(Problem::kCount)];
  if (reported[static_cast<size_t>(problem)].exchange(true)) {
    return;
  }
  // The line in one write, so that lines of several processes on one console do not interleave.
  const std::string line = "velsim: " + text + "\n";
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD wrote = 0;
  if (error != nullptr && error != INVALID_HANDLE_VALUE) {
    WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
  }
}

// ---- Waiting on a word ----------------------------------------------------------------------
//
// Windows wakes waiters on an address only within one process, so a word in shared memory gets
// a named semaphore that waiters of every process wait on, and a count of its waiters in a
// small mapping beside the word's object, so that a waker releases exactly as many as wait. A
// waiter counts itself before it looks at the word, and a waker changes the word before it
// takes the count: either the waker sees the waiter's count and releases it, or the waiter sees
// the new word and does not wait. The words of an object share kWaitSlots semaphores; words
// that meet on one only wake each other's waiters early, which the contract allows.

namespace {

constexpr size_t kWaitSlots = 61;  // prime, so that words at a regular stride spread over all

struct WaitTable {
  std::atomic<int32_t>* counts = nullptr;
  HANDLE semaphores[kWaitSlots] = {};
};

struct WaitTables {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::unique_ptr<WaitTable>>> byObject;
  std::atomic<int32_t> localCounts[kWaitSlots] = {};
};

WaitTables& waitTables() {
  static auto* tables = new WaitTables;  // never destroyed: waiters may run past exit
  return *tables;
}

// The table of the object `objectName` (empty: this process's own memory), made on first use;
// null when its objects cannot be made.
WaitTable* tableOf(const std::string& objectName) {
  WaitTables& tables = waitTables();
  const std::lock_guard<std::mutex> guard(tables.mutex);
  for (auto& [name, table] : tables.byObject) {
    if (name == objectName) {
      return table.get();
    }
  }
  auto table = std::make_unique<WaitTable>();
  if (objectName.empty()) {
    table->counts = tables.localCounts;
  } else {
    HANDLE counts =
        CreateFileMappingA(INVALID_HANDLE_VALUE, Windows::ownerOnly(), PAGE_READWRITE, 0,
                           sizeof(int32_t) * kWaitSlots, (objectName + "/waiters").c_str());
    void* view = counts == nullptr ? nullptr
                                   : MapViewOfFile(counts, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0,
                                                   sizeof(int32_t) * kWaitSlots);
    // The handle stays open as long as the table: under wine a mapping's name ends with its
    // last handle, views or not, and a process coming after would count its waiters in a
    // mapping of its own, which no waker sees.
    if (view == nullptr) {
      if (counts != nullptr) {
        CloseHandle(counts);
      }
      return nullptr;
    }
    table->counts = static_cast<std::atomic<int32_t>*>(view);
  }
  for (size_t slot = 0; slot < kWaitSlots; ++slot) {
    const std::string name =
        objectName.empty() ? std::string() : objectName + "/wake" + std::to_string(slot);
    table->semaphores[slot] =
        CreateSemaphoreA(Windows::ownerOnly(), 0, LONG_MAX, name.empty() ? nullptr : name.c_str());
    if (table->semaphores[slot] == nullptr) {
      return nullptr;  // kept incomplete: the next call tries again
    }
  }
  tables.byObject.emplace_back(objectName, std::move(table));
  return tables.byObject.back().second.get();
}

struct WaitPlace {
  std::atomic<int32_t>* count;
  HANDLE semaphore;
};

std::optional<WaitPlace> placeOf(const std::atomic<uint32_t>& word) {
  const std::optional<Windows::MappedAt> at = Windows::mappingOf(&word);
  const size_t slot = (at ? at->offset : reinterpret_cast<uintptr_t>(&word)) / 4 % kWaitSlots;
  WaitTable* table = tableOf(at ? at->objectName : std::string());
  if (table == nullptr) {
    return std::nullopt;
  }
  return WaitPlace{&table->counts[slot], table->semaphores[slot]};
}

constexpr uint64_t kWaitSliceUs = 20'000;

// Takes back a count that no waker has taken; one taken already left a release behind, which
// wakes some later waiter early.
void uncount(std::atomic<int32_t>& count) {
  int32_t seen = count.load();
  while (seen > 0 && !count.compare_exchange_weak(seen, seen - 1)) {
  }
}

}  // namespace

void waitWhileEqual(std::atomic<uint32_t>& word, uint32_t expected, uint64_t timeoutUs) {
  const std::optional<WaitPlace> place = placeOf(word);
  if (!place) {
    // Without the objects to wait on, a short sleep stands in: waking is then only less prompt.
    Sleep(1);
    return;
  }
  place->count->fetch_add(1);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (word.load() != expected) {
    uncount(*place->count);
    return;
  }
  // A release is no message to one waiter: a waiter that counted itself after the waker took
  // the count, waiting on the word's new value, can take a release meant for one that counted
  // before, which would then sleep to its time-out. Waits are cut into slices, so a wake taken
  // that way is made up within one slice; the caller checks its condition and waits again.
  if (WaitForSingleObject(place->semaphore, waitMillis(std::min(timeoutUs, kWaitSliceUs))) !=
      WAIT_OBJECT_0) {
    uncount(*place->count);
  }
}

void wakeAllWaiters(std::atomic<uint32_t>& word) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const std::optional<WaitPlace> place = placeOf(word);
  if (!place) {
    return;
  }
  const int32_t waiting = place->count->exchange(0);
  if (waiting > 0) {
    ReleaseSemaphore(place->semaphore, waiting, nullptr);
  }
}

// ---- The lock -------------------------------------------------------------------------------
//
// A named mutex, which Windows hands to the next waiter as abandoned (WAIT_ABANDONED) when its
// holder dies. The lock's storage holds the mutex's random name, which no other user can know
// ahead, and a word that is set while the lock is held: when a holder dies while no other
// process has the mutex open, the mutex ends with it, and the next locker makes a fresh one;
// the word, still set, then tells of the death.

namespace {

constexpr uint32_t kLockMagic = 0x4B4C5356;  // "VSLK"
constexpr size_t kLockTokenBytes = 16;

struct LockImage {
  uint32_t magic;
  std::atomic<uint32_t> held;
  char token[2 * kLockTokenBytes + 1];
};
static_assert(sizeof(LockImage) <= sizeof(SharedLock::storage) &&
              alignof(LockImage) <= alignof(SharedLock));

LockImage* imageOf(SharedLock& lock) {
  return std::launder(reinterpret_cast<LockImage*>(lock.storage));
}

std::string mutexName(const LockImage& image) {
  return "Local\\velsim-" + Windows::userSid() + "-lock-" + std::string(image.token);
}

// This process's handles of the mutexes, by the lock's place and name: a lock mapped anew at
// the place of another one is another mutex.
struct OpenMutex {
  const SharedLock* lock;
  std::string name;
  HANDLE mutex;
};

struct OpenMutexes {
  std::mutex guard;
  std::vector<OpenMutex> open;
};

OpenMutexes& openMutexes() {
  static auto* mutexes = new OpenMutexes;  // never destroyed: lockers may run past exit
  return *mutexes;
}

// The image as initializeLock wrote it: any process of the user can write the bus, and a name
// without its end would be read on past the lock.
bool intact(const LockImage& image) {
  if (image.magic != kLockMagic || image.token[2 * kLockTokenBytes] != '\0') {
    return false;
  }
  return std::all_of(image.token, image.token + 2 * kLockTokenBytes,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Only for an intact image.
HANDLE mutexOf(SharedLock& lock) {
  const std::string name = mutexName(*imageOf(lock));
  OpenMutexes& mutexes = openMutexes();
  const std::lock_guard<std::mutex> guard(mutexes.guard);
  for (const OpenMutex& open : mutexes.open) {
    if (open.lock == &lock && open.name == name) {
      return open.mutex;
    }
  }
  HANDLE mutex = CreateMutexA(Windows::ownerOnly(), FALSE, name.c_str());
  if (mutex != nullptr) {
    mutexes.open.push_back({&lock, name, mutex});
  }
  return mutex;
}

// What this thread holds: the image as it was when it took the lock, put back before unlocking,
// so that a stray write over the name meanwhile cannot make it let go of another mutex than the
// one it holds, and keep that one for ever.
struct Held {
  const SharedLock* lock = nullptr;
  LockImage image;
};
thread_local Held held;

// A lock that this process gave up on, and its image then: a lock found taken and exactly so
// again is given up on at once, so that a lock nobody lets go costs one wait per process, not
// one per call. The image names no holder, so a lock taken since is no longer given up on.
std::atomic<const SharedLock*> stuckLock{nullptr};
struct StuckImage {
  std::mutex guard;
  unsigned char bytes[sizeof(LockImage)] = {};
};
StuckImage& stuckImage() {
  static auto* image = new StuckImage;  // never destroyed: lockers may run past exit
  return *image;
}

bool givenUpOn(const SharedLock& lock) {
  if (stuckLock.load() != &lock) {
    return false;
  }
  StuckImage& image = stuckImage();
  const std::lock_guard<std::mutex> guard(image.guard);
  return std::memcmp(image.bytes, lock.storage, sizeof image.bytes) == 0;
}

void giveUpOn(const SharedLock& lock) {
  StuckImage& image = stuckImage();
  const std::lock_guard<std::mutex> guard(image.guard);
  std::memcpy(image.bytes, lock.storage, sizeof image.bytes);
  stuckLock.store(&lock);
}

void takenAgain(const SharedLock& lock) {
  if (stuckLock.load(std::memory_order_relaxed) == &lock) {
    stuckLock.store(nullptr);
  }
}

}  // namespace

bool initializeLock(SharedLock& lock) {
  unsigned char token[kLockTokenBytes];
  if (!fillRandom(token, sizeof token)) {
    return false;
  }
  auto* image = new (lock.storage) LockImage{};
  image->magic = kLockMagic;
  const std::string text = hexOf(token, sizeof token);
  std::memcpy(image->token, text.c_str(), text.size() + 1);
  // A mutex of that name already there is no one's by chance: refuse it.
  HANDLE mutex = CreateMutexA(Windows::ownerOnly(), FALSE, mutexName(*image).c_str());
  const bool fresh = mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
  if (mutex != nullptr && !fresh) {
    CloseHandle(mutex);
  }
  if (!fresh) {
    image->magic = 0;
    return false;
  }
  OpenMutexes& mutexes = openMutexes();
  const std::lock_guard<std::mutex> guard(mutexes.guard);
  mutexes.open.push_back({&lock, mutexName(*image), mutex});
  return true;
}

LockResult lock(SharedLock& lock, uint64_t patienceUs) {
  LockImage& image = *imageOf(lock);
  if (!intact(image)) {
    return LockResult::kDamaged;
  }
  HANDLE mutex = mutexOf(lock);
  if (mutex == nullptr) {
    return LockResult::kFailed;
  }
  DWORD result = WaitForSingleObject(mutex, 0);
  if (result == WAIT_TIMEOUT) {
    if (givenUpOn(lock)) {
      return LockResult::kFailed;
    }
    result = WaitForSingleObject(mutex, std::min<DWORD>(waitMillis(patienceUs), INFINITE - 1));
    if (result == WAIT_TIMEOUT) {
      giveUpOn(lock);
    }
  }
  if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
    return LockResult::kFailed;
  }
  takenAgain(lock);
  const bool wasHeld = image.held.exchange(1) != 0;
  held.lock = &lock;
  held.image.magic = image.magic;
  std::memcpy(held.image.token, image.token, sizeof held.image.token);
  return result == WAIT_ABANDONED || wasHeld ? LockResult::kOwnerDied : LockResult::kLocked;
}

// An abandoned mutex is the new holder's like any other; the held word is set again already.
void markConsistent(SharedLock&) {}

void unlock(SharedLock& lock) {
  LockImage& image = *imageOf(lock);
  if (held.lock == &lock) {
    image.magic = held.image.magic;
    std::memcpy(image.token, held.image.token, sizeof image.token);
    held.lock = nullptr;
  }
  if (!intact(image)) {
    return;  // never taken here
  }
  HANDLE mutex = mutexOf(lock);
  image.held.store(0);
  if (mutex != nullptr) {
    ReleaseMutex(mutex);
  }
}

// ---- Files ----------------------------------------------------------------------------------

FileRead readRegularFile(const char* path, size_t maxBytes, std::vector<uint8_t>& contents) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH
               ? FileRead::kNotFound
               : FileRead::kFailed;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return FileRead::kNotFound;
  }
  // A pipe or a device at the path opens without waiting and is judged by what was opened.
  const OwnedHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_PIPE_BUSY
               ? FileRead::kNotFound
               : FileRead::kFailed;
  }
  if (GetFileType(file.handle) != FILE_TYPE_DISK) {
    return FileRead::kNotFound;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file.handle, &info) == 0) {
    return FileRead::kFailed;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return FileRead::kNotFound;
  }
  const uint64_t size = uint64_t{info.nFileSizeHigh} << 32U | info.nFileSizeLow;
  if (size > maxBytes) {
    return FileRead::kTooLarge;
  }
  // One byte more than allowed tells a file that grew meanwhile.
  contents.resize(static_cast<size_t>(size) + 1);
  size_t got = 0;
  for (;;) {
    if (got == contents.size()) {
      if (contents.size() > maxBytes) {
        return FileRead::kTooLarge;
      }
      contents.resize(std::min(maxBytes + 1, 2 * contents.size()));
    }
    DWORD n = 0;
    if (ReadFile(file.handle, contents.data() + got, static_cast<DWORD>(contents.size() - got), &n,
                 nullptr) == 0) {
      return FileRead::kFailed;
    }
    if (n == 0) {
      break;
    }
    got += n;
  }
  contents.resize(got);
  return FileRead::kOk;
}

}  // namespace Vel::Sim::Platform
