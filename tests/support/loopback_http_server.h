#pragma once
// An HTTP/1.1 server on 127.0.0.1 for tests: an ephemeral port, canned
// replies (or a handler) per path, every request recorded as it came, and
// replies that can be delayed or stall mid-way for time-out tests. The
// destructor stops it: the listener and every connection are closed and
// every thread is joined, stalled replies included.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tavik::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // as on the request line, query included
  std::string path;    // the target without its query
  Headers headers;     // in order, names as sent
  std::string body;    // the body bytes (de-chunked when sent chunked)
  int connection = 0;  // 1 for the first connection accepted, 2 for the next, ...

  // The first header with this name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  size_t header_count(std::string_view name) const;
};

struct CannedReply {
  int status = 200;
  Headers headers{};  // Content-Length is added unless given here
  std::string body{};
  // Waits this long after the request was read, before the status line.
  std::chrono::milliseconds delay{0};
  // Sends the status, the headers and this many body bytes, then nothing
  // more until the server stops.
  std::optional<size_t> stall_after{};
  bool close = false;  // closes the connection after the reply

  static CannedReply json(int status, std::string body);
};

using Handler = std::function<CannedReply(const RecordedRequest&)>;

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string url() const;

  // The reply to every request for this path (query ignored); paths without
  // one get 404. A handler runs on the connection's thread.
  void reply(std::string path, CannedReply reply);
  void handle(std::string path, Handler handler);

  std::vector<RecordedRequest> requests() const;
  // Waits until at least n requests have been read; false on time-out.
  bool wait_for_requests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Connections accepted so far.
  int connections() const;

  void stop();

 private:
  void accept_loop();
  void serve(int fd, int connection);
  CannedReply reply_for(const RecordedRequest& request);
  // Sleeps until the time passes or the server stops; false when stopping.
  bool pause(std::chrono::milliseconds d);

  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  std::map<std::string, Handler> handlers_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  int accepted_ = 0;
};

// A TCP port on 127.0.0.1 whose accept queue is full, so that a new
// connection to it is never set up: for connect time-outs.
class FullListenQueue {
 public:
  FullListenQueue();
  ~FullListenQueue();
  FullListenQueue(const FullListenQueue&) = delete;
  FullListenQueue& operator=(const FullListenQueue&) = delete;
  uint16_t port() const { return port_; }
  std::string url() const;

 private:
  int listen_fd_ = -1;
  std::vector<int> fillers_;
  uint16_t port_ = 0;
};

}  // namespace tavik::test
