/*
 * Finds a newer release of the app, downloads it, checks its signature and puts it in place of the
 * executable. Updater::check() fetches a JSON manifest, compares its version with the running one
 * and, when that is newer and the app can replace itself, keeps the release in found_;
 * download_and_install() acts on that kept release, so a successful check has to come first. The
 * mutex guards found_ only and is not held during a transfer. https_get_apart() runs a transfer in
 * a child process, where https_get_main() sends the body to stdout and an error to stderr.
 */
#include "host/updater.hpp"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "host/version.hpp"
#include "store/identity.hpp"
#include "store/json.hpp"
#include "store/json_writer.hpp"

namespace skevo {
namespace fs = std::filesystem;

namespace {

// endpoint_address() fills in the three placeholders; version 1.2.0 on 64-bit Intel Linux asks for
// a path ending in linux-x86_64/1.2.0.
constexpr const char* kDefaultEndpoint =
    "https://releases.larkfen.com/skevo/{{target}}-{{arch}}/{{current_version}}";
// The release key's public half (minisign key FDB636A6CEB99872).
constexpr const char* kDefaultPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRkRCNjM2QTZDRUI5OTg3MgpSV1J5bUxuT3BqYTIvY1ZDUnVqaUQ2S3BF"
    "OWpsUHlDZmJPQmtQWlpkK0hRNW5TV1RLSW9vQUliSgo=";

// A variable that is set but empty counts as unset and gives the fallback.
std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string(fallback);
}

// The search goes on after the inserted text, so a value that itself contains the placeholder is
// not expanded again. `from` must not be empty, or the loop would find a match at each position
// and not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Spaces and line ends within the text are skipped. With no end pointer passed, libsodium also
// fails when anything is left over after the base64, so a partly valid text is refused as a whole.
Result<std::string> base64_decode(std::string_view text) {
  // Base64 decodes to fewer bytes than it has characters, so the text's own length is room enough;
  // the true length is set afterwards.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n",
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return fail("not base64");
  }
  out.resize(length);
  return out;
}

// Splits at line feeds and drops a carriage return before them. An empty line in the middle is
// kept, but a final line feed adds none: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Numeric identifiers without leading zeros; others of [0-9A-Za-z-].
struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  // The dot-separated pre-release identifiers, in order; empty for a plain release.
  std::vector<std::string> pre;
};

bool numeric(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Gives nullopt for anything but three dotted numbers with an optional pre-release.
// "1.2.3-rc.1+b5" becomes 1, 2, 3 and the identifiers "rc" and "1".
std::optional<SemVer> parse_semver(std::string_view text) {
  // Build metadata is cut off before the dash is looked for, because it may hold a dash itself:
  // "1.0.0+a-b" is the release 1.0.0, not a pre-release "b".
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (pre.empty()) return std::nullopt;
  }
  SemVer v;
  unsigned long long* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = i < 2 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view part = text.substr(0, dot);
    // At most 18 digits stay below the limit of a 64-bit number, so the conversion that follows
    // cannot throw.
    if (!numeric(part) || part.size() > 18 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    *parts[i] = std::stoull(std::string(part));
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  while (!pre.empty()) {
    std::size_t dot = pre.find('.');
    std::string_view id = pre.substr(0, dot);
    if (id.empty()) return std::nullopt;
    for (char c : id) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return std::nullopt;
    }
    v.pre.emplace_back(id);
    if (dot == std::string_view::npos) break;
    pre = pre.substr(dot + 1);
    // A trailing dot, as in "rc.", leaves nothing here; without this test the loop would simply
    // end and accept it.
    if (pre.empty()) return std::nullopt;
  }
  return v;
}

int compare_identifiers(const std::string& a, const std::string& b) {
  bool an = numeric(a), bn = numeric(b);
  if (an && bn) {
    // Digit strings are ordered by length and then as text, so 9 comes before 10 with no
    // conversion that could overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
  }
  if (an != bn) return an ? -1 : 1;  // numeric identifiers sort first
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

// A text member; a member of another type (but null) is noted in `error`.
std::optional<std::string> text_member(std::string_view object, std::string_view key, std::string* error) {
  // The first member with the key decides. A missing member and a null one both give nullopt and
  // leave `error` as it was, which lets a caller treat them as simply not given.
  for (const auto& member : json::object_members(object)) {
    if (member.key != key) continue;
    if (json::kind_of(member.value) == json::Kind::String) return json::unescape_string(member.value);
    if (json::kind_of(member.value) != json::Kind::Null) *error = "`" + std::string(key) + "` is not text";
    return std::nullopt;
  }
  return std::nullopt;
}

// Hands back the value as raw JSON text of whatever type, so the caller has to check its kind
// before using it.
std::optional<std::string_view> member_value(std::string_view object, std::string_view key) {
  for (const auto& member : json::object_members(object)) {
    if (member.key == key) return member.value;
  }
  return std::nullopt;
}

struct CurlBody {
  std::string data;
  std::size_t max;
  // Tells a transfer stopped by the size limit from one that curl ended for another reason.
  bool too_large = false;
};

// The write callback that curl calls for each piece of the body. Taking fewer bytes than offered
// makes curl abort, so the limit holds while the data arrives and not only at the end; a body of
// exactly `max` bytes still passes.
std::size_t collect(char* chunk, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<CurlBody*>(user);
  std::size_t n = size * count;
  if (body->data.size() + n > body->max) {
    body->too_large = true;
    return 0;  // stops the transfer
  }
  body->data.append(chunk, n);
  return n;
}

}  // namespace

// Each setting can be overridden by its environment variable. An empty CA file leaves curl's own
// default certificates in use, since https_get() sets one only when it is named.
UpdateSettings update_settings_from_env() {
  return {env_or("SKEVO_UPDATE_ENDPOINT", kDefaultEndpoint), env_or("SKEVO_UPDATE_PUBLIC_KEY", kDefaultPublicKey),
          env_or("SKEVO_UPDATE_CA_FILE", "")};
}

// Used both in the endpoint's address and, joined with update_arch() as in "linux-x86_64", as the
// key looked up under the manifest's `platforms`. A change of spelling has to match what the
// server publishes.
std::string update_target() {
#if defined(__APPLE__)
  return "darwin";
#elif defined(_WIN32)
  return "windows";
#else
  return "linux";
#endif
}

std::string update_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#else
  return "arm";
#endif
}

std::string endpoint_address(std::string_view endpoint, std::string_view target, std::string_view arch,
                             std::string_view current_version) {
  std::string address(endpoint);
  replace_all(address, "{{target}}", target);
  replace_all(address, "{{arch}}", arch);
  replace_all(address, "{{current_version}}", current_version);
  return address;
}

// Gives -1, 0 or 1 as `a` is older than, equal to or newer than `b`, and nullopt when either is
// not a version. 1.0.0-rc.2 comes before 1.0.0-rc.10, and that before 1.0.0; build metadata plays
// no part, so 1.0.0+a equals 1.0.0.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse_semver(a);
  auto y = parse_semver(b);
  if (!x || !y) return std::nullopt;
  if (x->major != y->major) return x->major < y->major ? -1 : 1;
  if (x->minor != y->minor) return x->minor < y->minor ? -1 : 1;
  if (x->patch != y->patch) return x->patch < y->patch ? -1 : 1;
  // A pre-release sorts before its release.
  if (x->pre.empty() != y->pre.empty()) return x->pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < x->pre.size() && i < y->pre.size(); ++i) {
    if (int c = compare_identifiers(x->pre[i], y->pre[i])) return c;
  }
  // With all shared identifiers equal, the shorter list is older: 1.0.0-rc comes before
  // 1.0.0-rc.1.
  if (x->pre.size() != y->pre.size()) return x->pre.size() < y->pre.size() ? -1 : 1;
  return 0;
}

Result<Release> parse_manifest(std::string_view text, std::string_view platform) {
  auto canonical = json::canonicalize(text);
  if (!canonical) return fail("the update manifest is not JSON: " + canonical.error());
  std::string_view object = *canonical;
  if (json::kind_of(object) != json::Kind::Object) return fail("the update manifest is not an object");
  Release release;
  // What check() later passes on as rawJson is this canonical form, not the bytes as received.
  release.raw_json = *canonical;
  std::string error;
  auto version = text_member(object, "version", &error);
  if (!version) return fail("the update manifest has no text `version`");
  // The comparison serves only to test that the text parses as a version; its outcome is not used.
  if (!compare_versions(*version, "0.0.0")) return fail("the update manifest's version `" + *version + "` is not a version");
  release.version = *version;
  release.notes = text_member(object, "notes", &error);
  release.pub_date = text_member(object, "pub_date", &error);
  // Catches notes or a date of the wrong type. Either may be missing or null without failing the
  // manifest.
  if (!error.empty()) return fail("the update manifest's " + error);

  // The download is named directly, or under `platforms` for this platform.
  std::string_view source = object;
  // A `url` at the top wins and `platforms` is then not looked at. Otherwise the platform's entry
  // becomes the source of both url and signature, so a signature at the top does not serve for an
  // entry's download.
  if (!member_value(object, "url")) {
    auto platforms = member_value(object, "platforms");
    if (!platforms || json::kind_of(*platforms) != json::Kind::Object) {
      return fail("the update manifest has no `url`");
    }
    auto entry = member_value(*platforms, platform);
    if (!entry || json::kind_of(*entry) != json::Kind::Object) {
      return fail("the update manifest has no download for " + std::string(platform));
    }
    source = *entry;
  }
  auto url = text_member(source, "url", &error);
  auto signature = text_member(source, "signature", &error);
  if (!url || url->empty()) return fail("the update manifest has no `url`");
  if (!signature || signature->empty()) return fail("the update manifest has no `signature`");
  release.url = *url;
  release.signature = *signature;
  return release;
}

// Both the key and the signature are whole minisign files wrapped once more in base64, so each is
// decoded, split into lines, and its second line decoded again. Success is `true`; every mismatch
// comes back as a failure, not as `false`.
Result<bool> verify_minisign(std::string_view public_key_b64, std::string_view signature_b64, std::string_view data) {
  // libsodium returns 1 when it is already set up, so only a negative result is an error and
  // repeated calls are fine.
  if (sodium_init() < 0) return fail("the signature library did not start");
  auto key_file = base64_decode(public_key_b64);
  if (!key_file) return fail("the update public key is not base64");
  auto key_lines = lines_of(*key_file);
  if (key_lines.size() < 2) return fail("the update public key is not a minisign key");
  auto key = base64_decode(key_lines[1]);
  // The 42 bytes are a 2-byte algorithm mark, an 8-byte key id and the 32-byte Ed25519 public key;
  // the offsets 2 and 10 below rest on this length.
  if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0) {
    return fail("the update public key is not a minisign key");
  }

  auto sig_file = base64_decode(signature_b64);
  if (!sig_file) return fail("the update signature is not base64");
  auto lines = lines_of(*sig_file);
  if (lines.size() < 4) return fail("the update signature is not a minisign signature");
  auto sig = base64_decode(lines[1]);
  const std::string trusted_prefix = "trusted comment: ";
  // The 74 bytes are a 2-byte algorithm mark, an 8-byte key id and the 64-byte signature. The
  // third line must carry the trusted comment, whose text is needed for the second check below.
  if (!sig || sig->size() != 74 || lines[2].rfind(trusted_prefix, 0) != 0) {
    return fail("the update signature is not a minisign signature");
  }
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return fail("the update signature is not a minisign signature");

  // The ids only say which key was meant, which allows a clearer message; the proof is in the
  // signature checks that follow.
  if (sig->compare(2, 8, *key, 2, 8) != 0) return fail("the update is signed by another key");
  const auto* pk = reinterpret_cast<const unsigned char*>(key->data() + 10);
  const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  // The mark in the signature chooses what was signed: "ED" the hash of the file, "Ed" the file
  // itself. Case matters here, and the key file carries "Ed" for both.
  std::string algorithm = sig->substr(0, 2);
  int verified = -1;
  if (algorithm == "ED") {
    // Signed over the BLAKE2b-512 hash of the file.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature, hash, sizeof hash, pk);
  } else if (algorithm == "Ed") {
    verified = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(), pk);
  } else {
    return fail("the update signature uses an unknown algorithm");
  }
  if (verified != 0) return fail("the update's signature does not match its file");

  // The trusted comment is signed together with the signature.
  std::string signed_comment(sig->substr(10, 64));
  // The signed text is the 64 signature bytes followed directly by the comment without its prefix,
  // so the prefix has to be cut off exactly.
  signed_comment += lines[2].substr(trusted_prefix.size());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), pk) != 0) {
    return fail("the update signature's trusted comment does not match");
  }
  return true;
}

namespace {

// libcurl is opened by the process that downloads. The app's own process
// runs the same executable, and linked in, libcurl and the TLS and directory
// libraries it needs would be mapped and relocated at its every start
// (about 6 MB of its memory).
struct CurlLibrary {
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  // Set only when the library was opened, each function was found and the global setup succeeded;
  // the pointers must not be called otherwise.
  bool ready = false;
};

// Loaded on the first call and kept for the life of the process. A failure is kept as well, so
// later calls do not try again.
const CurlLibrary& curl_library() {
  static const CurlLibrary library = [] {
    CurlLibrary lib;
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return lib;
    auto load = [handle](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
      return function != nullptr;
    };
    // The chain stops at the first function that is missing, and global_init comes last because it
    // can be called only once its own pointer is loaded.
    lib.ready = load(lib.global_init, "curl_global_init") && load(lib.easy_init, "curl_easy_init") &&
                load(lib.easy_setopt, "curl_easy_setopt") && load(lib.easy_perform, "curl_easy_perform") &&
                load(lib.easy_getinfo, "curl_easy_getinfo") && load(lib.easy_cleanup, "curl_easy_cleanup") &&
                load(lib.easy_strerror, "curl_easy_strerror") && lib.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return lib;
  }();
  return library;
}

}  // namespace

// Makes one blocking GET and gives the body only for a 2xx status after redirects. It loads
// libcurl into the calling process, which https_get_apart() avoids by running it in a child.
Result<std::string> https_get(const std::string& url, const HttpLimits& limits) {
  const CurlLibrary& lib = curl_library();
  if (!lib.ready) return fail("the download library did not start");
  CURL* curl = lib.easy_init();
  if (!curl) return fail("the download library did not start");
  CurlBody body{{}, limits.max_bytes};
  char error[CURL_ERROR_SIZE] = {};
  lib.easy_setopt(curl, CURLOPT_URL, url.c_str());
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are followed, so they need the same restriction as the first address; otherwise a
  // server could send the transfer on to another protocol.
  lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  lib.easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.timeout_ms);
  // The connection may take at most 30 seconds, or the whole limit when that is shorter. The
  // options are variadic, so numbers must be passed as long, which is why the literals carry an L.
  lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(limits.timeout_ms, 30'000L));
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  lib.easy_setopt(curl, CURLOPT_USERAGENT, (std::string(kProductName) + "/" + kAppVersion).c_str());
  if (!limits.ca_file.empty()) lib.easy_setopt(curl, CURLOPT_CAINFO, limits.ca_file.c_str());
  CURLcode code = lib.easy_perform(curl);
  long status = 0;
  lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  lib.easy_cleanup(curl);
  // Tested before curl's own code, because a body over the limit also ends as a curl write error,
  // whose message would hide the cause.
  if (body.too_large) return fail(url + ": larger than " + std::to_string(limits.max_bytes) + " bytes");
  if (code != CURLE_OK) return fail(url + ": " + (error[0] ? error : lib.easy_strerror(code)));
  if (status < 200 || status > 299) return fail(url + ": HTTP status " + std::to_string(status));
  return std::move(body.data);
}

namespace {

// A pipe may take only part of the bytes in one call, so the rest is offered again until nothing
// remains; a signal in between is not a failure.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// The child's side of https_get_apart(). `args` starts after the program name and the flag, in the
// order that function builds: url, byte limit, time limit in milliseconds, CA file. Exit code 0
// means that the whole body was written to stdout.
int https_get_main(char** args) {
  unsigned long long max_bytes = std::strtoull(args[1], nullptr, 10);
  long timeout_ms = std::strtol(args[2], nullptr, 10);
  auto body = https_get(args[0], {static_cast<std::size_t>(max_bytes), timeout_ms, args[3]});
  if (!body) {
    write_all(STDERR_FILENO, body.error());
    return 1;
  }
  return write_all(STDOUT_FILENO, *body) ? 0 : 1;
}

// Starts `program` again with the download flag and collects its two output streams. It blocks
// until the child has ended and been reaped, and each path closes the pipe ends it opened.
Result<std::string> https_get_apart(const std::string& program, const std::string& url, const HttpLimits& limits) {
  int out[2];
  int err[2];
  // Close-on-exec keeps these ends out of other processes started meanwhile; a stray copy of a
  // write end would hold back the end of file that the loop below waits for.
  if (pipe2(out, O_CLOEXEC) != 0) return fail(url + ": " + std::strerror(errno));
  if (pipe2(err, O_CLOEXEC) != 0) {
    // Kept aside because close() may overwrite errno.
    int code = errno;
    close(out[0]);
    close(out[1]);
    return fail(url + ": " + std::strerror(code));
  }
  std::string max_bytes = std::to_string(limits.max_bytes);
  std::string timeout = std::to_string(limits.timeout_ms);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(kHttpsGetFlag),
                             const_cast<char*>(url.c_str()),     max_bytes.data(),
                             timeout.data(),                     const_cast<char*>(limits.ca_file.c_str()),
                             nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 do not carry close-on-exec, so the child keeps just these as its
  // stdout and stderr.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its own write ends, or reading would not reach end of file when the
  // child exits and the loop would run to the deadline.
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    return fail(url + ": the download could not start (" + std::strerror(spawned) + ")");
  }

  // Both pipes are read as they fill, so neither side waits on the other.
  // The process keeps its own time limit; this one is only a backstop.
  std::string body;
  std::string reason;
  bool too_large = false;
  bool timed_out = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.timeout_ms) + std::chrono::seconds(10);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  char buffer[64 * 1024];
  // A stream that has ended is marked with fd -1, which poll() skips; the loop is over when both
  // have ended.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    // The wait is capped so that it fits an int; when it runs out early the loop just works out
    // the time left again.
    int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1'000'000)));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // End of file and a read error both end this stream; whether the download succeeded is
      // judged from the exit status.
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        continue;
      }
      std::string& into = i == 0 ? body : reason;
      // The body may fill its limit exactly, and one byte more ends the download. Error text
      // beyond 4096 bytes is dropped but still read, so the child does not block on a full pipe.
      std::size_t room = i == 0 ? limits.max_bytes : 4096;
      if (into.size() + static_cast<std::size_t>(n) > room) {
        if (i == 0) too_large = true;
        into.append(buffer, std::min(room - into.size(), static_cast<std::size_t>(n)));
      } else {
        into.append(buffer, static_cast<std::size_t>(n));
      }
    }
    if (too_large) break;
  }
  // The child is killed before the wait below, which would otherwise last until it ended by
  // itself.
  if (too_large || timed_out) kill(pid, SIGKILL);
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (too_large) return fail(url + ": larger than " + std::to_string(limits.max_bytes) + " bytes");
  if (timed_out) return fail(url + ": the download did not finish in time");
  // A body counts only with exit code 0, since a child that died halfway leaves one that is cut
  // short but looks like any other.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return body;
  if (!reason.empty()) return fail(reason);
  return fail(url + ": the download stopped unexpectedly");
}

namespace {

// A test of the path's text alone: /usr/bin/app is the package manager's, while /usr/local/bin/app
// and /opt/app are not.
bool package_managed(const std::string& where) { return where.rfind("/usr/", 0) == 0 && where.rfind("/usr/local/", 0) != 0; }

}  // namespace

InstallPlace InstallPlace::current() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  // For Flatpak either sign is enough, the variable or the file at the root of the sandbox.
  return {set("FLATPAK_ID") || access("/.flatpak-info", F_OK) == 0, set("SNAP")};
}

// Gives the reason to show the user, or nullopt when the app may replace itself. The packaging
// tests come first, so their more helpful reason wins over one about ownership or permissions.
std::optional<std::string> why_not_updatable(const fs::path& executable, const InstallPlace& place) {
  std::string where = executable.string();
  if (place.flatpak) return std::string("Skevo runs inside a Flatpak, which updates it");
  if (place.snap) return std::string("Skevo runs inside a Snap, which updates it");
  if (package_managed(where)) return where + " was installed by the system's package manager, which updates it";
  struct stat st {};
  if (stat(where.c_str(), &st) == 0 && st.st_uid != geteuid()) {
    return where + " belongs to another user, who updates it";
  }
  // The folder is what must be writable, because replace_executable() creates a new file there and
  // renames it over the old one.
  if (access(executable.parent_path().c_str(), W_OK) != 0) {
    return "the folder of " + where + " cannot be written: " + std::strerror(errno);
  }
  return std::nullopt;
}

// Writes the new program beside the old one and renames it into place, so `target` is either the
// complete old file or the complete new one. A failure before the rename removes the temporary
// file and leaves the target as it was.
Result<bool> replace_executable(const fs::path& target, std::string_view bytes) {
  std::string where = target.string();
  // A file the package manager put there is updated by the package manager.
  if (package_managed(where)) {
    return fail("cannot replace " + where + ": it was installed by the system's package manager");
  }
  // The same folder means the same file system, without which rename() could not swap the files in
  // one step. mkstemp() fills in the X's within this string, so `temp` is the real name from there
  // on.
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = mkstemp(temp.data());
  if (fd < 0) return fail("cannot replace " + where + ": " + std::strerror(errno));
  auto give_up = [&](const char* step) -> Result<bool> {
    // Saved first, as close() and unlink() may change errno before the message is made.
    int err = errno;
    close(fd);
    unlink(temp.c_str());
    return fail("cannot replace " + where + " (" + step + "): " + std::strerror(err));
  };
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up("write");
    }
    done += static_cast<std::size_t>(n);
  }
  // mkstemp() creates the file readable and writable by its owner only, so it could not be run
  // without this.
  if (fchmod(fd, 0755) != 0) return give_up("chmod");
  // The contents reach the disk before the name points to them; otherwise a crash soon after the
  // rename could leave an incomplete program.
  if (fsync(fd) != 0) return give_up("sync");
  // close() can still report a failed write. give_up() is not used here because it would close the
  // descriptor a second time.
  if (close(fd) != 0) {
    fd = -1;
    int err = errno;
    unlink(temp.c_str());
    return fail("cannot replace " + where + " (close): " + std::strerror(err));
  }
  if (rename(temp.c_str(), where.c_str()) != 0) {
    int err = errno;
    unlink(temp.c_str());
    return fail("cannot replace " + where + ": " + std::strerror(err));
  }
  return true;
}

Updater::Updater(UpdateSettings settings, fs::path executable, std::string current_version, InstallPlace place,
                 Fetch fetch)
    : settings_(std::move(settings)),
      executable_(std::move(executable)),
      place_(place),
      current_version_(std::move(current_version)),
      fetch_(std::move(fetch)) {}

namespace {

// The two members go together: `reason` is null exactly when `installable` is true.
void write_installable(json::Writer& out, const std::optional<std::string>& why_not) {
  out.key("installable").boolean(!why_not).key("reason").string_or_null(why_not);
}

}  // namespace

// Answers from the local state alone, without a request.
Answer Updater::status() const {
  std::string text;
  json::Writer out(text);
  out.begin_object().key("built").boolean(true);
  write_installable(out, why_not_updatable(executable_, place_));
  out.end_object();
  return text;
}

Answer Updater::check(long timeout_ms) {
  // An app that cannot replace itself is still told of the release, so the
  // user knows to get it from where the app came from.
  auto why_not = why_not_updatable(executable_, place_);
  // A timeout of zero, below zero or beyond the maximum becomes the maximum.
  long bound = timeout_ms > 0 && timeout_ms < kMaxCheckMs ? timeout_ms : kMaxCheckMs;
  std::string address = endpoint_address(settings_.endpoint, update_target(), update_arch(), current_version_);
  auto text = fetch_(address, {kMaxManifestBytes, bound, settings_.ca_file});
  // Failing here or on the manifest leaves found_ alone, so a release found by an earlier check
  // can still be installed.
  if (!text) return fail(text.error());
  auto release = parse_manifest(*text, update_target() + "-" + update_arch());
  if (!release) return fail(release.error());
  auto order = compare_versions(release->version, current_version_);
  // Taken only after the transfer, so a slow server does not hold up a download_and_install() that
  // wants to read found_.
  std::lock_guard lock(mutex_);
  // The manifest's version has already been parsed, so `order` is empty only when the running
  // version is not a valid one; that is answered like having nothing newer.
  if (!order || *order <= 0) {
    found_.reset();
    return std::string("null");
  }
  std::string answer;
  json::Writer out(answer);
  out.begin_object().key("available").boolean(true).key("currentVersion").string(current_version_);
  out.key("version").string(release->version).key("date").string_or_null(release->pub_date);
  out.key("body").string_or_null(release->notes).key("rawJson").raw(release->raw_json);
  write_installable(out, why_not);
  out.end_object();
  if (why_not) {
    // The release is reported but not kept, so download_and_install() refuses rather than starting
    // a download it could not install.
    found_.reset();
  } else {
    // Moved only now, because the answer above is still written from its fields.
    found_ = std::move(*release);
  }
  return answer;
}

Answer Updater::download_and_install() {
  std::optional<Release> release;
  {
    std::lock_guard lock(mutex_);
    // Works on a copy, so the lock is free during the download and a check running meanwhile may
    // replace found_.
    release = found_;
  }
  if (!release) return fail("no update to install: check for one first");
  // Asked again because ownership or permissions may have changed since the check, and before the
  // download so that none is made in vain.
  if (auto why_not = why_not_updatable(executable_, place_)) return fail("the update was not installed: " + *why_not);
  auto file = fetch_(release->url, {kMaxDownloadBytes, kDownloadTimeoutMs, settings_.ca_file});
  if (!file) return fail("the update could not be downloaded: " + file.error());
  if (file->empty()) return fail("the update download is empty");
  // The signature is checked on the same bytes in memory that are then written, and before the
  // executable is touched.
  auto verified = verify_minisign(settings_.public_key, release->signature, *file);
  if (!verified) return fail("the update was not installed: " + verified.error());
  auto replaced = replace_executable(executable_, *file);
  if (!replaced) return fail(replaced.error());
  return std::string("null");
}

}  // namespace skevo
