#include "platform/livekit/ffi_client.h"

#include <dlfcn.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ffi.pb.h"
#include "handle.pb.h"

namespace korvane::livekit {

namespace fs = std::filesystem;

namespace {

using EventCallback = void (*)(const std::uint8_t* data, std::size_t length);
using InitializeFn = void (*)(EventCallback callback, bool captureLogs, const char* sdk,
                              const char* sdkVersion);
using RequestFn = std::uint64_t (*)(const std::uint8_t* data, std::size_t length,
                                    const std::uint8_t** response, std::size_t* responseLength);
using DropHandleFn = bool (*)(std::uint64_t handle);

std::atomic<std::int64_t> liveHandleCount{0};
DropHandleFn dropHandleFn = nullptr;

void dropHandle(std::uint64_t id) {
  if (!id || !dropHandleFn) return;
  dropHandleFn(id);
  --liveHandleCount;
}

// Every FfiOwnedHandle in `message`, at any depth.
void collectHandles(const google::protobuf::Message& message, HandleSet& handles) {
  if (const auto* owned = dynamic_cast<const proto::FfiOwnedHandle*>(&message)) {
    if (owned->has_id() && owned->id()) {
      ++liveHandleCount;
      handles.add(owned->id());
    }
    return;
  }
  const google::protobuf::Reflection* reflection = message.GetReflection();
  std::vector<const google::protobuf::FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  for (const auto* field : fields) {
    if (field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (field->is_map()) continue;  // maps here hold only texts and numbers
    if (field->is_repeated()) {
      for (int i = 0; i < reflection->FieldSize(message, field); ++i)
        collectHandles(reflection->GetRepeatedMessage(message, field, i), handles);
    } else {
      collectHandles(reflection->GetMessage(message, field), handles);
    }
  }
}

std::string exeDirectory() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

}  // namespace

// --- handles --------------------------------------------------------------------------------

OwnedHandle::OwnedHandle(std::uint64_t id) : id_(id) {}
OwnedHandle::~OwnedHandle() {
  reset();
}
OwnedHandle& OwnedHandle::operator=(OwnedHandle&& other) noexcept {
  if (this != &other) {
    reset();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}
void OwnedHandle::reset() {
  dropHandle(std::exchange(id_, 0));
}
void OwnedHandle::forget() {
  if (std::exchange(id_, 0)) --liveHandleCount;
}

HandleSet::~HandleSet() {
  for (std::uint64_t id : ids_) dropHandle(id);
}

OwnedHandle HandleSet::take(std::uint64_t id) {
  if (ids_.erase(id) == 0) return {};
  return OwnedHandle(id);
}

std::int64_t FfiClient::liveHandles() {
  return liveHandleCount.load();
}

// --- where the library is -------------------------------------------------------------------

LibraryLocation defaultLibraryLocation() {
  LibraryLocation where{KORVANE_LIVEKIT_LIBRARY, KORVANE_LIVEKIT_NAPI_STUB, KORVANE_LIVEKIT_VERSION};
  // An installed Korvane has both in lib/korvane beside bin/.
  const std::string exe = exeDirectory();
  if (!exe.empty()) {
    const fs::path installed = fs::path(exe).parent_path() / "lib" / "korvane";
    std::error_code error;
    if (fs::exists(installed / where.library.filename(), error)) {
      where.library = installed / where.library.filename();
      where.napiStub = installed / where.napiStub.filename();
    }
  }
  return where;
}

std::optional<std::string> embeddedVersion(const fs::path& library) {
  std::ifstream in(library, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  static const std::string marker = "initializing ffi server v";
  const std::size_t at = bytes.find(marker);
  if (at == std::string::npos) return std::nullopt;
  std::size_t end = at + marker.size();
  while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == '.')) ++end;
  std::string version = bytes.substr(at + marker.size(), end - at - marker.size());
  while (!version.empty() && version.back() == '.') version.pop_back();
  if (version.empty()) return std::nullopt;
  return version;
}

// --- the client -----------------------------------------------------------------------------

struct FfiClient::Impl {
  RequestFn request = nullptr;

  // Events, as the library's threads hand them over.
  std::mutex queueLock;
  std::condition_variable queueChanged;
  std::deque<std::string> queue;

  // Listeners: the dispatch lock is held while they run, so removing one waits for it.
  std::mutex listenersLock;
  std::map<std::uint64_t, std::shared_ptr<std::pair<Listener, std::atomic<bool>>>> listeners;
  std::uint64_t nextListener = 0;
  std::recursive_mutex dispatchLock;

  void dispatch(const proto::FfiEvent& event, HandleSet& handles);
  // The library's warnings and errors go to standard error.
  void writeLog(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }
};

namespace {

FfiClient::Impl* theImpl = nullptr;
thread_local bool onDispatchThread = false;

void onLibraryEvent(const std::uint8_t* data, std::size_t length) {
  FfiClient::Impl* impl = theImpl;
  if (!impl) return;
  {
    std::lock_guard guard(impl->queueLock);
    impl->queue.emplace_back(reinterpret_cast<const char*>(data), length);
  }
  impl->queueChanged.notify_one();
}

}  // namespace

void FfiClient::Impl::dispatch(const proto::FfiEvent& event, HandleSet& handles) {
  if (event.has_logs()) {
    for (const auto& record : event.logs().records())
      if (record.level() <= proto::LOG_WARN)
        writeLog("LiveKit " + std::string(record.level() == proto::LOG_ERROR ? "error" : "warning") + " (" +
                 record.target() + "): " + record.message());
    // The listeners see the records too: they tell how far a join has come.
  }
  if (event.has_panic()) writeLog("LiveKit's client library failed: " + event.panic().message());
  std::vector<std::shared_ptr<std::pair<Listener, std::atomic<bool>>>> current;
  {
    std::lock_guard guard(listenersLock);
    for (const auto& [id, entry] : listeners) current.push_back(entry);
  }
  for (const auto& entry : current)
    if (entry->second.load()) entry->first(event, handles);
}

FfiClient* FfiClient::open(const LibraryLocation& where, std::string& error) {
  static std::mutex lock;
  static FfiClient* client = nullptr;
  std::lock_guard guard(lock);
  if (client) return client;

  std::error_code exists;
  if (!fs::exists(where.library, exists)) {
    error = "LiveKit's client library is not installed (" + where.library.string() + ").";
    return nullptr;
  }
  const std::optional<std::string> version = embeddedVersion(where.library);
  if (!version) {
    error = "The file " + where.library.string() + " is not LiveKit's client library.";
    return nullptr;
  }
  if (*version != where.version) {
    error = "LiveKit's client library is version " + *version + ", but this Korvane needs version " +
            where.version + ".";
    return nullptr;
  }
  // The stand-ins first, global, so that the library's napi_* references bind to them.
  if (!dlopen(where.napiStub.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
    const char* why = dlerror();
    error = "LiveKit's client library could not be loaded: " + std::string(why ? why : "unknown error");
    return nullptr;
  }
  void* library = dlopen(where.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    error = "LiveKit's client library could not be loaded: " + std::string(why ? why : "unknown error");
    return nullptr;
  }
  auto initialize = reinterpret_cast<InitializeFn>(dlsym(library, "livekit_ffi_initialize"));
  auto request = reinterpret_cast<RequestFn>(dlsym(library, "livekit_ffi_request"));
  auto drop = reinterpret_cast<DropHandleFn>(dlsym(library, "livekit_ffi_drop_handle"));
  if (!initialize || !request || !drop) {
    error = "LiveKit's client library at " + where.library.string() + " lacks its C interface.";
    return nullptr;
  }

  // Never freed: the library's threads may call back until the process ends.
  auto* impl = new Impl;
  impl->request = request;
  dropHandleFn = drop;
  theImpl = impl;
  std::thread([impl] {
    onDispatchThread = true;
    for (;;) {
      std::string bytes;
      {
        std::unique_lock guard(impl->queueLock);
        impl->queueChanged.wait(guard, [impl] { return !impl->queue.empty(); });
        bytes = std::move(impl->queue.front());
        impl->queue.pop_front();
      }
      proto::FfiEvent event;
      if (!event.ParsePartialFromString(bytes)) {
        impl->writeLog("LiveKit: an event of the client library could not be read");
        continue;
      }
      HandleSet handles;
      collectHandles(event, handles);
      std::lock_guard guard(impl->dispatchLock);
      impl->dispatch(event, handles);
    }
  }).detach();
  initialize(&onLibraryEvent, true, "cpp", KORVANE_LIVEKIT_VERSION);
  client = new FfiClient(impl, *version);
  return client;
}

bool FfiClient::request(const proto::FfiRequest& request, proto::FfiResponse& response, HandleSet& handles,
                        std::string& error) {
  std::string bytes;
  if (!request.SerializePartialToString(&bytes)) {
    error = "A request to LiveKit's client library could not be written.";
    return false;
  }
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  const std::uint64_t responseHandle =
      impl_->request(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &data, &length);
  if (!responseHandle || !data) {
    error = "LiveKit's client library did not answer a request.";
    return false;
  }
  const bool parsed = response.ParsePartialFromArray(data, static_cast<int>(length));
  ++liveHandleCount;
  dropHandle(responseHandle);
  if (!parsed) {
    error = "LiveKit's client library gave an answer that could not be read.";
    return false;
  }
  collectHandles(response, handles);
  return true;
}

std::uint64_t FfiClient::addListener(Listener listener) {
  std::lock_guard guard(impl_->listenersLock);
  const std::uint64_t id = ++impl_->nextListener;
  impl_->listeners[id] = std::make_shared<std::pair<Listener, std::atomic<bool>>>(std::move(listener), true);
  return id;
}

void FfiClient::removeListener(std::uint64_t id) {
  {
    std::lock_guard guard(impl_->listenersLock);
    auto it = impl_->listeners.find(id);
    if (it == impl_->listeners.end()) return;
    it->second->second = false;
    impl_->listeners.erase(it);
  }
  // Waits for a listener that runs now (unless this is the dispatch thread itself).
  if (!onDispatchThread) {
    std::lock_guard wait(impl_->dispatchLock);
  }
}

}  // namespace korvane::livekit
