/*
 * Runs the Python fake service as a child process and controls it over HTTP. The constructor
 * forks, then waits for the child to print its port, so a constructed object has a known address.
 * Control calls share one libcurl routine that returns parsed JSON or throws, and the destructor
 * stops the child. A helper creates the certificate files that a TLS instance is started with.
 */
#include "support/fake_web_service.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

namespace {

std::filesystem::path script_path() {
  return source_dir() / "tests" / "fake_service" / "fake_web_service.py";
}

// libcurl may deliver a reply in several pieces, so each is appended. Returning any other number
// than the bytes received would abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

FakeWebService::FakeWebService(const std::optional<Tls>& tls) : tls_(tls.has_value()) {
  int to_child[2];
  int from_child[2];
  // Close-on-exec keeps these descriptors out of other programs started meanwhile; a stray copy of
  // a write end would hold back end of file.
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  // The system interpreter (a PATH shim such as a version manager's adds a second per start).
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  std::vector<std::string> args = {python, script_path().string()};
  if (tls) {
    args.insert(args.end(), {"--tls-cert", tls->cert.string(), "--tls-key", tls->key.string()});
  }
  // These pointers lead into the strings of args, which must stay unchanged until exec. execvp
  // needs the closing null.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The copies made by dup2 do not inherit close-on-exec, so they survive into the interpreter.
    dup2(to_child[0], STDIN_FILENO);
    dup2(from_child[1], STDOUT_FILENO);
    close(to_child[0]);
    close(to_child[1]);
    close(from_child[0]);
    close(from_child[1]);
    execvp(argv[0], argv.data());
    // Reached only if exec failed. _exit skips the exit handlers and buffers copied from the test
    // process.
    _exit(127);
  }
  // The parent must drop its own write end, or the read loop below would never see end of file
  // from a child that died.
  close(to_child[0]);
  close(from_child[1]);
  stdin_fd_ = to_child[1];

  std::string line;
  char c = 0;
  while (read(from_child[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(from_child[0]);
  // The first line must look like "PORT 8080"; the text from index 5 on is the number. An early
  // end of file leaves a line that fails this check.
  if (line.rfind("PORT ", 0) != 0) {
    throw std::runtime_error("fake web service did not start: '" + line + "'");
  }
  port_ = std::stoi(line.substr(5));
}

FakeWebService::~FakeWebService() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (pid_ > 0) {
    // waitpid collects the child after the signal, so no zombie stays behind.
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::string FakeWebService::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

nlohmann::ordered_json FakeWebService::call(const std::string& method, const std::string& path,
                                            const std::string& body) {
  // The control endpoints are always plain HTTP on the same port unless TLS is on; a TLS
  // fake is only used for certificate failures and is never controlled.
  if (tls_) throw std::logic_error("the TLS fake has no control channel");
  CURL* h = curl_easy_init();
  if (h == nullptr) throw std::runtime_error("curl_easy_init failed");
  std::string reply;
  const std::string url = base_url() + path;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");  // the fake is on loopback, whatever proxy the test sets
  // A guard against a hang only: seeding 100,000 records on a loaded machine takes a while.
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 300L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  if (method == "POST") {
    // The size must be set before COPYPOSTFIELDS, which uses it to know how many bytes to copy.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }
  const CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // The request uses the header list without copying it, so it is freed only after the transfer.
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  // Status stays 0 when no response came. The reply joins the message because it may hold the
  // service's own error text.
  if (code != CURLE_OK || status != 200) {
    throw std::runtime_error("control call " + path + " failed: " + curl_easy_strerror(code) +
                             " " + reply);
  }
  return nlohmann::ordered_json::parse(reply);
}

nlohmann::ordered_json FakeWebService::control(const std::string& name,
                                               const nlohmann::ordered_json& body) {
  return call("POST", "/_control/" + name, body.dump());
}

nlohmann::ordered_json FakeWebService::requests() {
  return call("GET", "/_control/log", "")["requests"];
}

nlohmann::ordered_json FakeWebService::records() { return call("GET", "/_control/records", ""); }

void FakeWebService::fault(const nlohmann::ordered_json& fault) {
  control("faults", {{"faults", nlohmann::ordered_json::array({fault})}});
}

FakeWebService::Tls make_self_signed_certificate(const std::filesystem::path& dir) {
  FakeWebService::Tls tls{dir / "cert.pem", dir / "key.pem"};
  // The address is also given as a subjectAltName, where clients look when connecting to an IP.
  // -nodes leaves the key without a passphrase, so nothing prompts.
  run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
              " -addext subjectAltName=IP:127.0.0.1 -keyout " +
              shell_quote(tls.key.string()) + " -out " + shell_quote(tls.cert.string()) +
              " 2>/dev/null");
  return tls;
}

}  // namespace testing_support
