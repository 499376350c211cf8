/*
 * Fakes the HTTP transport. send records each request under mu, copies the scripted answer in
 * next, and then either fails with its send_error or returns a Reply that serves that copy. A
 * Reply counts every read_body call on its owning transport, which must outlive it. Tests set next
 * and read back requests() and body_reads().
 */
#pragma once
// An HttpTransport that answers from a script and records what was asked of it.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_transport.h"

namespace tavik::test {

struct FakeReply {
  int status = 200;
  std::vector<HttpHeader> headers{};
  std::string body{};
  std::optional<std::string> body_error{};  // read_body fails with it
  std::optional<std::string> send_error{};  // send fails with it: no status
};

class FakeHttpTransport : public HttpTransport {
 public:
  Result<std::unique_ptr<HttpReply>, std::string> send(const HttpRequest& request) override {
    FakeReply r;
    {
      std::lock_guard lock(mu);
      sent.push_back(request);
      // The answer is copied under the lock, so a later change to next does not reach a reply
      // already handed out.
      r = next;
    }
    if (r.send_error) return Err(*r.send_error);
    return std::unique_ptr<HttpReply>(new Reply(std::move(r), *this));
  }

  std::vector<HttpRequest> requests() {
    std::lock_guard lock(mu);
    return sent;
  }
  int body_reads() {
    std::lock_guard lock(mu);
    return reads;
  }

  std::mutex mu;
  FakeReply next;  // the answer to every request
  std::vector<HttpRequest> sent;
  int reads = 0;

 private:
  class Reply : public HttpReply {
   public:
    Reply(FakeReply r, FakeHttpTransport& owner) : r_(std::move(r)), owner_(owner) {}
    int status() const override { return r_.status; }
    const std::vector<HttpHeader>& headers() const override { return r_.headers; }
    Result<std::string, std::string> read_body() override {
      {
        std::lock_guard lock(owner_.mu);
        // The read is counted before its outcome is known, so a read that fails with body_error
        // counts too.
        ++owner_.reads;
      }
      if (r_.body_error) return Err(*r_.body_error);
      return r_.body;
    }

   private:
    FakeReply r_;
    FakeHttpTransport& owner_;
  };
};

}  // namespace tavik::test
