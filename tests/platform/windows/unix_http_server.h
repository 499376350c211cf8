#pragma once
// The loopback test server (tests/support/http_test_server.py) run as a Unix
// program from a Windows test under Wine. It is killed by its process id when
// this object goes, and stops by itself when the test process ends.

#include <cstdint>
#include <string>

#include "platform/windows/owners.h"

namespace tavik::test {

class UnixHttpServer {
 public:
  // Fails the calling test (ADD_FAILURE) when the server does not start. With
  // `tls`, it also serves HTTPS for "localhost", under a test authority of
  // its own.
  explicit UnixHttpServer(bool tls = false);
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
  // With tls: "https://localhost:PORT", and the test authority's certificate (DER).
  std::string https_url() const;
  const std::string& authority_der() const { return authority_der_; }

 private:
  platform::HandleOwned process_;
  uint16_t port_ = 0;
  uint16_t other_port_ = 0;
  uint16_t full_queue_port_ = 0;
  uint16_t tls_port_ = 0;
  std::string authority_der_;
  std::wstring tls_dir_;
  int unix_pid_ = 0;
};

}  // namespace tavik::test
