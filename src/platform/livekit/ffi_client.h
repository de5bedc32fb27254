#pragma once

// LiveKit's native client library, loaded at run time. It is the .node file of the npm package
// @livekit/rtc-ffi-bindings-linux-x64-gnu: a shared library that exports a C interface
// (livekit_ffi_initialize, livekit_ffi_request, livekit_ffi_drop_handle, livekit_ffi_dispose)
// whose requests, responses and events are protocol buffers (FfiRequest, FfiResponse, FfiEvent).
// It binds napi_* functions of Node.js at load, so a library of our stand-ins for them is
// loaded before it.
//
// One client serves the whole process and lives until it ends: the library keeps one server
// per process. Its events arrive on the library's threads; they are copied there and handed to
// the listeners on a thread of ours, in order. Every object the library hands over comes with
// a handle that the receiver owns: each one that arrives in a response or an event is dropped,
// unless a receiver takes it (OwnedHandle), and then it is dropped when that goes.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace livekit::proto {
class FfiRequest;
class FfiResponse;
class FfiEvent;
}  // namespace livekit::proto

namespace korvane::livekit {

namespace proto = ::livekit::proto;

struct LibraryLocation {
  std::filesystem::path library;   // the .node file
  std::filesystem::path napiStub;  // our stand-ins for its napi_* functions
  std::string version;             // the version the library must say it is
};

// Where this build finds them: beside the installed program, else in the build.
LibraryLocation defaultLibraryLocation();

// The version that the library's file says it is (its "initializing ffi server v…" line),
// or nothing when the file has none or cannot be read.
std::optional<std::string> embeddedVersion(const std::filesystem::path& library);

// A handle of the library that we own; dropped (livekit_ffi_drop_handle) when this goes.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(std::uint64_t id);
  ~OwnedHandle();
  OwnedHandle(OwnedHandle&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept;
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  std::uint64_t id() const { return id_; }
  explicit operator bool() const { return id_ != 0; }
  void reset();
  // Lets go of the handle without dropping it: the library has dropped it itself.
  void forget();

 private:
  std::uint64_t id_ = 0;
};

// The handles that one response or event brought: take() those to keep; the rest are dropped
// when this goes.
class HandleSet {
 public:
  HandleSet() = default;
  HandleSet(HandleSet&&) = default;
  HandleSet& operator=(HandleSet&&) = default;
  ~HandleSet();
  void add(std::uint64_t id) {
    if (id) ids_.insert(id);
  }
  // The handle `id`, now owned by the caller; an empty handle when this set has not got it.
  OwnedHandle take(std::uint64_t id);

 private:
  std::set<std::uint64_t> ids_;
};

class FfiClient {
 public:
  using Listener = std::function<void(const proto::FfiEvent& event, HandleSet& handles)>;

  // Loads the library and starts it, once per process; later calls return the same client,
  // whatever `where` says. On failure: nothing, with the reason in `error` (the next call tries
  // again).
  static FfiClient* open(const LibraryLocation& where, std::string& error);

  // Sends one request. The response's handles are in `handles`. False, with `error`, when the
  // library did not answer with a response.
  bool request(const proto::FfiRequest& request, proto::FfiResponse& response, HandleSet& handles,
               std::string& error);
  std::uint64_t nextAsyncId() { return ++asyncIds_; }

  // Listeners see every event, on the client's own thread, the library's log records included. After
  // removeListener() returns, the listener is not called again (also when removed from within a listener).
  std::uint64_t addListener(Listener listener);
  void removeListener(std::uint64_t id);

  // Handles owned now, in the whole process (for tests that look for leaks).
  static std::int64_t liveHandles();

  const std::string& version() const { return version_; }

  struct Impl;

 private:
  explicit FfiClient(Impl* impl, std::string version) : impl_(impl), version_(std::move(version)) {}
  Impl* impl_;
  std::string version_;
  std::atomic<std::uint64_t> asyncIds_{0};
};

}  // namespace korvane::livekit
