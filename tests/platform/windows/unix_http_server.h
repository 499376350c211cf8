#pragma once
// The loopback test server (http_test_server.py beside this file) run as a
// Unix program from a Windows test under Wine. It is killed by its process id
// when this object goes, and stops by itself when the test process ends.

#include <cstdint>
#include <string>

#include "platform/windows/owners.h"

namespace tavik::test {

class UnixHttpServer {
 public:
  UnixHttpServer();  // fails the calling test (ADD_FAILURE) when the server does not start
  ~UnixHttpServer();
  UnixHttpServer(const UnixHttpServer&) = delete;
  UnixHttpServer& operator=(const UnixHttpServer&) = delete;

  bool started() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:PORT"
  // The same server on another port: another origin.
  std::string other_url() const;
  // A port whose accept queue is full: connections to it are never set up.
  uint16_t full_queue_port() const { return full_queue_port_; }

 private:
  platform::HandleOwned process_;
  uint16_t port_ = 0;
  uint16_t other_port_ = 0;
  uint16_t full_queue_port_ = 0;
  int unix_pid_ = 0;
};

// Runs a Unix command line (through Wine's loader) and waits up to `wait_ms` for it.
bool run_unix(const std::string& command_line, unsigned wait_ms);

}  // namespace tavik::test
