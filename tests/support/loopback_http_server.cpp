/*
 * Serves canned HTTP/1.1 replies on 127.0.0.1. An acceptor thread polls the listener together with
 * a wake pipe, and each accepted connection gets a worker thread that reads requests one after
 * another, records them and answers from the handler for the path. Handlers, recorded requests,
 * open descriptors, workers and the stopping flag share mu_, and cv_ wakes both request waiters
 * and replies that are paused or stalled until stop. stop shuts down connections, wakes the
 * acceptor and joins every thread before closing descriptors; FullListenQueue instead never
 * accepts and fills its queue with three non-blocking connects.
 */
#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace tavik::test {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Any status not listed gets the placeholder Status, e.g. 418 gives HTTP/1.1 418 Status.
std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL keeps a write to a closed peer from raising SIGPIPE; the send fails instead and
    // send_all returns false.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Buffered reading from a connection.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}

  // Up to and without the CR LF; nothing at the end of the stream.
  std::optional<std::string> line() {
    for (;;) {
      auto eol = buf_.find("\r\n");
      if (eol != std::string::npos) {
        std::string l = buf_.substr(0, eol);
        buf_.erase(0, eol + 2);
        return l;
      }
      // At end of stream a partial line without CR LF is not returned.
      if (!fill()) return std::nullopt;
    }
  }
  std::optional<std::string> bytes(size_t n) {
    while (buf_.size() < n) {
      if (!fill()) return std::nullopt;
    }
    std::string out = buf_.substr(0, n);
    buf_.erase(0, n);
    return out;
  }

 private:
  bool fill() {
    char tmp[65536];
    ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf_.append(tmp, static_cast<size_t>(n));
    return true;
  }
  int fd_;
  std::string buf_;
};

std::optional<std::string> chunked_body(Reader& in) {
  std::string body;
  for (;;) {
    auto size_line = in.line();
    if (!size_line) return std::nullopt;
    // stoul reads hexadecimal and stops at the first non-hex character, so a chunk-size line of
    // 1a;name=x gives 26.
    size_t size = std::stoul(*size_line, nullptr, 16);
    if (size == 0) {
      // Trailers up to the empty line.
      for (;;) {
        auto t = in.line();
        if (!t) return std::nullopt;
        if (t->empty()) return body;
      }
    }
    // Chunk data is followed by CR LF, which is read along with it and dropped when appending: a
    // size of 5 reads 7 bytes.
    auto chunk = in.bytes(size + 2);
    if (!chunk) return std::nullopt;
    body.append(*chunk, 0, size);
  }
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // Only the first match is returned; repeated headers are counted by header_count.
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

size_t RecordedRequest::header_count(std::string_view name) const {
  size_t n = 0;
  for (const auto& h : headers) n += iequals(h.first, name) ? 1 : 0;
  return n;
}

CannedReply CannedReply::json(int status, std::string body) {
  CannedReply r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

LoopbackHttpServer::LoopbackHttpServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("bind or listen failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The wake pipe lets stop end the acceptor's poll, which has no time-out.
  if (::pipe2(wake_fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

std::string LoopbackHttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackHttpServer::reply(std::string path, CannedReply reply) {
  handle(std::move(path), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void LoopbackHttpServer::handle(std::string path, Handler handler) {
  std::lock_guard lock(mu_);
  handlers_[std::move(path)] = std::move(handler);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

bool LoopbackHttpServer::wait_for_requests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

int LoopbackHttpServer::connections() const {
  std::lock_guard lock(mu_);
  return accepted_;
}

void LoopbackHttpServer::stop() {
  {
    std::lock_guard lock(mu_);
    // The destructor calls stop too, so a second call returns here.
    if (stopping_) return;
    stopping_ = true;
    // Shutting a connection down makes its worker's recv return 0, so serve leaves its loop; the
    // worker closes the descriptor itself.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  // Wakes workers that are in pause or on a stalled reply, whose predicates now hold.
  cv_.notify_all();
  char b = 0;
  (void)!::write(wake_fds_[1], &b, 1);
  // Joining the acceptor first means no worker is added after workers_ is swapped out.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  // Workers are joined without mu_ held, because each worker takes mu_ on its way out.
  for (auto& t : workers) t.join();
  ::close(listen_fd_);
  ::close(wake_fds_[0]);
  ::close(wake_fds_[1]);
}

void LoopbackHttpServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Any event on the wake pipe ends the loop, even with a connection waiting to be accepted.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    // A connection accepted while stop runs is closed at once, so nothing joins open_fds_ or
    // workers_ after stopping_ is set.
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_fds_.push_back(fd);
    int connection = ++accepted_;
    workers_.emplace_back([this, fd, connection] { serve(fd, connection); });
  }
}

bool LoopbackHttpServer::pause(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  // wait_for returns the predicate, which is true when stopping, so it is negated to mean that the
  // full time passed.
  return !cv_.wait_for(lock, d, [&] { return stopping_; });
}

CannedReply LoopbackHttpServer::reply_for(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mu_);
    // Lookup is by path alone, so /a?x=1 and /a share one handler; the handler is copied out so it
    // runs without mu_ held.
    auto it = handlers_.find(request.path);
    if (it != handlers_.end()) handler = it->second;
  }
  if (!handler) {
    CannedReply r;
    r.status = 404;
    r.body = "no reply for this path";
    return r;
  }
  return handler(request);
}

void LoopbackHttpServer::serve(int fd, int connection) {
  Reader in(fd);
  for (;;) {
    auto request_line = in.line();
    // End of stream, or an empty line where a request line should be, ends the connection.
    if (!request_line || request_line->empty()) break;
    RecordedRequest req;
    req.connection = connection;
    auto sp1 = request_line->find(' ');
    auto sp2 = request_line->rfind(' ');
    // The target lies between the first and last spaces; a line with one space, such as GET /,
    // gives sp1 equal to sp2.
    if (sp1 == std::string::npos || sp2 == sp1) break;
    req.method = request_line->substr(0, sp1);
    req.target = request_line->substr(sp1 + 1, sp2 - sp1 - 1);
    req.path = req.target.substr(0, req.target.find('?'));
    bool ok = true;
    for (;;) {
      auto l = in.line();
      if (!l) {
        ok = false;
        break;
      }
      if (l->empty()) break;
      auto colon = l->find(':');
      if (colon == std::string::npos) continue;
      req.headers.emplace_back(l->substr(0, colon), std::string(trim(std::string_view(*l).substr(colon + 1))));
    }
    if (!ok) break;
    // 100 Continue is sent before the body is read, for clients that wait for it before sending
    // one.
    if (auto expect = req.header("Expect"); expect && iequals(*expect, "100-continue")) {
      if (!send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n")) break;
    }
    // Chunked encoding is checked before Content-Length; with neither, the body stays empty.
    if (auto te = req.header("Transfer-Encoding"); te && iequals(*te, "chunked")) {
      auto body = chunked_body(in);
      if (!body) break;
      req.body = std::move(*body);
    } else if (auto cl = req.header("Content-Length")) {
      auto body = in.bytes(std::stoul(*cl));
      if (!body) break;
      req.body = std::move(*body);
    }
    {
      std::lock_guard lock(mu_);
      // The request is recorded before its reply is chosen or delayed, so wait_for_requests sees
      // it while the reply is held back.
      requests_.push_back(req);
    }
    cv_.notify_all();

    CannedReply reply = reply_for(req);
    // A pause cut short by stop ends the connection without a reply.
    if (reply.delay.count() > 0 && !pause(reply.delay)) break;
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reason(reply.status)) + "\r\n";
    bool has_length = false;
    for (const auto& [k, v] : reply.headers) {
      head += k + ": " + v + "\r\n";
      // A Content-Length given by the reply is sent as it is, not checked against the body.
      has_length = has_length || iequals(k, "Content-Length");
    }
    if (!has_length) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    auto connection_header = req.header("Connection");
    // Without close on either side, the loop reads the next request from the same connection.
    bool close_after = reply.close || (connection_header && iequals(*connection_header, "close"));
    if (close_after) head += "Connection: close\r\n";
    head += "\r\n";
    if (reply.stall_after) {
      std::string_view part = std::string_view(reply.body).substr(0, *reply.stall_after);
      send_all(fd, head);
      send_all(fd, part);
      std::unique_lock lock(mu_);
      // Sends nothing more and keeps the connection open until stop sets stopping_.
      cv_.wait(lock, [&] { return stopping_; });
      break;
    }
    if (!send_all(fd, head + reply.body) || close_after) break;
  }
  // The descriptor is erased and closed under mu_, so stop never shuts down a descriptor number
  // that was already closed and reused.
  std::lock_guard lock(mu_);
  std::erase(open_fds_, fd);
  ::close(fd);
}

FullListenQueue::FullListenQueue() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 0) != 0) {
    throw std::runtime_error("cannot set up the listener");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Connections that are never accepted fill the queue; the kernel then
  // drops every further SYN. The last filler may itself hang in its
  // handshake, so the fillers do not wait.
  for (int i = 0; i < 3; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers_.push_back(fd);
  }
  // Give the handshakes of the fillers a moment to land in the queue.
  for (int fd : fillers_) {
    // Waits up to 100 ms per filler for its handshake to finish; a filler that is still pending
    // only costs that time.
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 100);
  }
}

FullListenQueue::~FullListenQueue() {
  for (int fd : fillers_) ::close(fd);
  ::close(listen_fd_);
}

std::string FullListenQueue::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace tavik::test
