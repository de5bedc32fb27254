// Installing the speech models: download (libcurl), verification (OpenSSL's SHA-256), placing and
// compiling, as a job off the main thread.

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "tts/errors.h"
#include "tts/ml_model.h"
#include "tts/model_store.h"
#include "tts/text_unicode.h"

namespace korvane::tts {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultModelSource = "https://huggingface.co/";
constexpr std::size_t kHashBlock = 1 << 20;
constexpr std::size_t kErrorBodyLimit = 4096;

// The job stopped on request: the job itself reports it as cancelled.
struct Cancelled : std::runtime_error {
  Cancelled() : std::runtime_error("cancelled") {}
};

[[noreturn]] void throwErrno(const std::string& what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// A file descriptor closed on every way out.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }
  // Closes now; false when closing reported an error.
  bool close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Each "/"-separated component percent-encoded, so that every manifest path makes a valid address.
std::string encodePath(std::string_view path) {
  static const char* hex = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : path) {
    if (c == '/' || isUnreserved(c)) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return encoded;
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    }
    i += length;
  }
  return true;
}

// "HTTP <status> for <address>", with the start of the server's text when it has one.
std::string httpErrorText(long status, const std::string& address, const std::string& body) {
  std::string text = "HTTP " + std::to_string(status) + " for " + address;
  if (!isValidUtf8(body)) return text;
  std::vector<std::string> characters = unicode::characters(body);
  auto blank = [](const std::string& c) { return unicode::isWhitespace(c); };
  while (!characters.empty() && blank(characters.back())) characters.pop_back();
  const auto first = std::find_if_not(characters.begin(), characters.end(), blank);
  std::string shown;
  std::size_t count = 0;
  for (auto it = first; it != characters.end() && count < 80; ++it, ++count) {
    // The server's text is shown to the user: control characters become spaces.
    const auto lead = static_cast<unsigned char>((*it)[0]);
    shown += (lead < 0x20 || lead == 0x7f) ? std::string(" ") : *it;
  }
  if (!shown.empty()) text += " (" + shown + ")";
  return text;
}

void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// One file's transfer into the verification file.
struct Transfer {
  int fd = -1;
  std::int64_t offset = 0;  // bytes already in the file when the transfer started
  std::int64_t written = 0;
  std::int64_t received = 0;  // written, plus a last block refused for going past the limit
  std::int64_t reported = 0;
  std::int64_t limit = 0;  // the entry's size: more than this is never written
  bool overLimit = false;
  bool restart = false;  // the server did not resume where asked
  bool writeFailed = false;
  int writeErrno = 0;
  long status = 0;
  std::string errorBody;
  CURL* curl = nullptr;
  const std::stop_token* stop = nullptr;
  std::function<void(std::int64_t)> progress;
};

long responseStatus(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // A 206 must continue exactly where the file ends.
  constexpr std::string_view prefix = "content-range: bytes ";
  if (line.size() > prefix.size()) {
    std::string lower(line.substr(0, prefix.size()));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == prefix) {
      const std::string rest(line.substr(prefix.size()));
      const long long start = std::strtoll(rest.c_str(), nullptr, 10);
      if (start != transfer->offset) transfer->restart = true;
    }
  }
  return size * count;
}

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  transfer->status = responseStatus(transfer->curl);
  if (transfer->status < 200 || transfer->status > 299) {
    const std::size_t room = kErrorBodyLimit - std::min(kErrorBodyLimit, transfer->errorBody.size());
    transfer->errorBody.append(data, std::min(room, bytes));
    return bytes;
  }
  if (transfer->offset > 0 && transfer->status != 206) transfer->restart = true;
  if (transfer->restart) return 0;
  transfer->received = transfer->written + static_cast<std::int64_t>(bytes);
  if (transfer->offset + transfer->received > transfer->limit) {
    transfer->overLimit = true;
    return 0;
  }
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::write(transfer->fd, data + done, bytes - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      transfer->writeFailed = true;
      transfer->writeErrno = errno;
      return 0;
    }
    done += static_cast<std::size_t>(n);
  }
  transfer->written += static_cast<std::int64_t>(bytes);
  return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->stop->stop_requested()) return 1;
  if (transfer->progress && transfer->written > transfer->reported) {
    transfer->reported = transfer->written;
    transfer->progress(transfer->offset + transfer->written);
  }
  return 0;
}

std::int64_t fileSize(const fs::path& path) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (error || !fs::is_regular_file(status)) return -1;
  const std::uintmax_t size = fs::file_size(path, error);
  return error ? -1 : static_cast<std::int64_t>(size);
}

void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// What one install works with: copies, so that the work never touches the store.
struct InstallRun {
  Manifest manifest;
  fs::path models;
  ModelSource source;
  std::function<void(const InstallProgress&)> report;
};

// Fetches one entry into its verification file and returns once that file is complete (its size
// not yet checked). HTTP errors remove the file; network errors and cancelling keep it for a
// later resume.
void fetch(const InstallRun& run, const Manifest::Entry& entry, const fs::path& temporary,
           const std::stop_token& stop, const std::function<void(std::int64_t)>& progress) {
  initialiseCurl();
  const std::string address = run.source.baseUrl + encodePath(run.manifest.repo) + "/resolve/" +
                              encodePath(run.manifest.revision) + "/" + encodePath(entry.path);
  for (int attempt = 0; attempt < 2; ++attempt) {
    Transfer transfer;
    transfer.limit = entry.size;
    transfer.stop = &stop;
    transfer.progress = progress;
    // Resume a verification file left by an interrupted download; anything else starts afresh.
    const std::int64_t existing = attempt == 0 ? fileSize(temporary) : -1;
    int fd = -1;
    if (existing > 0 && existing < entry.size) {
      fd = ::open(temporary.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) transfer.offset = existing;
    }
    if (fd < 0) {
      removeQuietly(temporary);
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0) throwErrno("cannot create the download file", temporary);
    }
    FileHandle file(fd);
    transfer.fd = fd;

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw InstallError::underlying("The download could not be started.");
    transfer.curl = curl.get();
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string range = std::to_string(transfer.offset) + "-";
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!run.source.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, run.source.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A connection that delivers nothing for a minute has failed.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Korvane");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    if (transfer.offset > 0) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());

    const CURLcode result = curl_easy_perform(c);
    const long status = responseStatus(c);
    if (stop.stop_requested()) throw Cancelled();
    // A redirect that was not followed (to another scheme) is the network's failure, not the server's.
    if (status >= 400 || (result == CURLE_OK && (status < 200 || status > 299))) {
      file.close();
      removeQuietly(temporary);
      if (status == 416 && transfer.offset > 0 && attempt == 0) continue;
      throw DomainError(kModelStoreErrorDomain, static_cast<int>(status),
                        httpErrorText(status, address, transfer.errorBody));
    }
    if (transfer.restart && attempt == 0) {
      file.close();
      removeQuietly(temporary);
      continue;
    }
    if (transfer.overLimit) {
      file.close();
      removeQuietly(temporary);
      throw InstallError::sizeMismatch(entry.path, entry.size, transfer.offset + transfer.received);
    }
    if (transfer.writeFailed) {
      errno = transfer.writeErrno;
      throwErrno("cannot write the download file", temporary);
    }
    if (result != CURLE_OK) {
      const std::string reason = *errorText ? errorText : curl_easy_strerror(result);
      throw InstallError::underlying("The download of " + entry.path + " failed: " + reason);
    }
    if (::fsync(fd) != 0) throwErrno("cannot write the download file", temporary);
    if (!file.close()) throwErrno("cannot write the download file", temporary);
    return;
  }
  throw InstallError::underlying("The server did not resume the download of " + entry.path + ".");
}

// Fetches, verifies and places one entry.
void downloadOneFile(const InstallRun& run, const Manifest::Entry& entry, const std::stop_token& stop,
                     const std::function<void(std::int64_t)>& progress) {
  const fs::path destination = run.models / entry.path;
  fs::create_directories(destination.parent_path());
  fs::path temporary = destination;
  temporary += ".tmp";
  fetch(run, entry, temporary, stop, progress);

  const std::int64_t actual = fileSize(temporary);
  if (actual != entry.size) {
    removeQuietly(temporary);
    throw InstallError::sizeMismatch(entry.path, entry.size, actual);
  }
  if (fileSha256(temporary) != entry.sha256) {
    removeQuietly(temporary);
    throw InstallError::checksumMismatch(entry.path);
  }
  // rename() replaces what is there in one step: the place holds the old file or the new one.
  fs::rename(temporary, destination);
}

void compilePackage(const InstallRun& run, const std::string& name) {
  const fs::path package = run.models / name;
  const fs::path compiled = run.models / compiledName(name);
  const fs::path partial = run.models / ("." + compiledName(name) + ".compiling");
  removeQuietly(partial);
  try {
    Model::compile(package, partial);
  } catch (const std::exception& error) {
    removeQuietly(partial);
    throw InstallError::underlying(error.what());
  }
  removeQuietly(compiled);
  fs::rename(partial, compiled);
  removeQuietly(package);
}

void runInstall(const InstallRun& run, const std::stop_token& stop) {
  const fs::path& models = run.models;
  fs::create_directories(models);
  const Manifest& manifest = run.manifest;

  std::set<std::string> compiled;
  for (const Manifest::Entry& entry : manifest.files) {
    const std::string name = topLevelName(entry.path);
    std::error_code error;
    if (isModelPackage(name) && fs::exists(models / compiledName(name), error)) compiled.insert(name);
  }
  std::int64_t completed = 0;
  std::set<std::string> inPlace;
  for (const Manifest::Entry& entry : manifest.files) {
    if (compiled.contains(topLevelName(entry.path)) || fileSize(models / entry.path) == entry.size) {
      inPlace.insert(entry.path);
      completed += entry.size;
    }
  }

  for (const Manifest::Entry& entry : manifest.files) {
    if (stop.stop_requested()) throw Cancelled();
    if (inPlace.contains(entry.path)) {
      run.report({completed, manifest.totalBytes, entry.path});
      continue;
    }
    const std::int64_t before = completed;
    downloadOneFile(run, entry, stop, [&](std::int64_t bytes) {
      run.report({before + bytes, manifest.totalBytes, entry.path});
    });
    completed += entry.size;
    run.report({completed, manifest.totalBytes, entry.path});
  }

  std::set<std::string> packages;
  for (const Manifest::Entry& entry : manifest.files) {
    const std::string name = topLevelName(entry.path);
    if (isModelPackage(name)) packages.insert(name);
  }
  for (const std::string& name : packages) {
    if (stop.stop_requested()) throw Cancelled();
    std::error_code error;
    if (fs::exists(models / compiledName(name), error)) continue;
    run.report({manifest.totalBytes, manifest.totalBytes, "Compiling " + name + "\u2026"});
    compilePackage(run, name);
  }
}

}  // namespace

std::string fileSha256(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throwErrno("cannot read the file", file);
  FileHandle handle(fd);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
  std::vector<unsigned char> block(kHashBlock);
  while (true) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("cannot read the file", file);
    }
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(n));
  }
  if (!handle.close()) throwErrno("cannot close the file", file);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

ModelSource ModelStore::configuredSource() {
  const QSettings settings("Velmora", "Korvane");
  const QString url = settings.value(kModelSourceSetting).toString().trimmed();
  return {url.isEmpty() ? std::string(kDefaultModelSource) : url.toStdString(), {}};
}

JobHandle ModelStore::install(const ModelSource& source, ProgressCallback onProgress, DoneCallback onDone,
                              QObject* context) {
  if (isInstalling()) throw InstallError::installRunning();
  setInstalling(true);

  const bool hasContext = context != nullptr;
  QPointer<QObject> owner(context);
  auto ownerAlive = [hasContext, owner] { return !hasContext || owner; };

  InstallRun run;
  run.models = installDirectory();
  run.source = source;
  if (!run.source.baseUrl.empty() && run.source.baseUrl.back() != '/') run.source.baseUrl += '/';
  // Every report reaches the main thread in order; the store is the receiver, so none arrives
  // after it is gone.
  QPointer<ModelStore> self(this);
  run.report = [self, onProgress, ownerAlive](const InstallProgress& progress) {
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [onProgress, ownerAlive, progress] {
          if (onProgress && ownerAlive()) onProgress(progress);
        },
        Qt::QueuedConnection);
  };
  const std::optional<Manifest> manifest = manifest_;
  auto work = [run = std::move(run), manifest](std::stop_token stop) mutable {
    // OpenSSL keeps per-thread state (its error queue) on the pool thread; it is released here,
    // since pool threads may outlive the program's last use of them.
    struct ThreadStateRelease {
      ~ThreadStateRelease() { OPENSSL_thread_stop(); }
    } release;
    if (!manifest) throw InstallError::manifestMissing();
    if (!run.source.baseUrl.starts_with("https://")) {
      throw InstallError::underlying("The speech model source must be an https:// address, not \"" +
                                     run.source.baseUrl + "\".");
    }
    run.manifest = *manifest;
    try {
      runInstall(run, stop);
    } catch (const Cancelled&) {
      // The job reports the cancel itself.
    }
  };
  return runJob(this, "speech model install", std::move(work),
                std::function<void(JobOutcome<void>)>([this, onDone, ownerAlive](JobOutcome<void> outcome) {
                  setInstalling(false);
                  if (onDone && ownerAlive()) onDone(outcome);
                }));
}

}  // namespace korvane::tts
