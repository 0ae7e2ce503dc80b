#pragma once
// A TCP socket with optional TLS, as an Asio stream that Beast reads and writes. TLS runs
// OpenSSL straight on the non-blocking socket (through a small BIO over Asio's socket calls)
// and waits for readiness through Asio, so an idle connection keeps no record buffers of its
// own (OpenSSL releases its buffers too): thousands of parked long polls stay cheap.

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>

namespace talvenor::net::detail {

namespace asio = boost::asio;
using error_code = boost::system::error_code;
using tcp = asio::ip::tcp;

struct TSslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};

class TStream {
 public:
  using executor_type = asio::any_io_executor;

  explicit TStream(tcp::socket socket) : socket_(std::move(socket)) {}
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Puts TLS on the connected socket. `sni` is the host name a client names (may be empty).
  // Returns false when OpenSSL cannot make the connection object.
  bool UseTls(SSL_CTX* ctx, bool server, const std::string& sni = {});
  bool Tls() const { return ssl_ != nullptr; }
  SSL* Ssl() const { return ssl_.get(); }

  executor_type get_executor() { return socket_.get_executor(); }
  tcp::socket& Socket() { return socket_; }

  // Sends what it can of a close_notify without waiting, then closes the socket. Pending
  // operations end with operation_aborted.
  void Close();

  template <class Token>
  auto async_handshake(Token&& token) {
    return asio::async_compose<Token, void(error_code, size_t)>(TOp(this, TOp::Handshake), token,
                                                                socket_);
  }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    if (!ssl_) return socket_.async_read_some(buffers, std::forward<Token>(token));
    TOp op(this, TOp::Read);
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers);
         ++it) {
      asio::mutable_buffer b(*it);
      if (b.size() == 0) continue;
      op.data = static_cast<char*>(b.data());
      op.size = b.size();
      break;
    }
    return asio::async_compose<Token, void(error_code, size_t)>(std::move(op), token, socket_);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    if (!ssl_) return socket_.async_write_some(buffers, std::forward<Token>(token));
    TOp op(this, TOp::Write);
    // One TLS record per write: small pieces (an HTTP header and its body) are joined so
    // they go out in one record and one system call.
    const size_t total = asio::buffer_size(buffers);
    const size_t want = std::min<size_t>(total, kRecord);
    auto first = asio::buffer_sequence_begin(buffers);
    while (first != asio::buffer_sequence_end(buffers) && asio::const_buffer(*first).size() == 0)
      ++first;
    if (first != asio::buffer_sequence_end(buffers) && asio::const_buffer(*first).size() >= want) {
      asio::const_buffer b(*first);
      op.data = const_cast<char*>(static_cast<const char*>(b.data()));
      op.size = b.size();
    } else if (want > 0) {
      op.copy = std::make_unique<std::vector<char>>(want);
      asio::buffer_copy(asio::buffer(*op.copy), buffers);
      op.data = op.copy->data();
      op.size = want;
    }
    return asio::async_compose<Token, void(error_code, size_t)>(std::move(op), token, socket_);
  }

 private:
  static constexpr size_t kRecord = 16 * 1024;

  // One TLS operation: tries OpenSSL, and when it wants the socket readable or writable,
  // waits for that and tries again. A result on the first try is deferred, never given inline.
  struct TOp {
    enum TKind { Handshake, Read, Write };
    TOp(TStream* stream, TKind k) : s(stream), kind(k) {}
    TStream* s;
    TKind kind;
    char* data = nullptr;
    size_t size = 0;
    std::unique_ptr<std::vector<char>> copy;
    int state = 0;  // 0 first try, 1 after a wait, 2 result stored
    error_code result;
    size_t done = 0;

    template <class Self>
    void operator()(Self& self, error_code ec = {}) {
      if (state == 2) return self.complete(result, done);
      if (ec) return self.complete(ec, 0);
      const bool first = state == 0;
      state = 1;
      if ((kind != Handshake && size == 0)) return Finish(self, first, {}, 0);
      ERR_clear_error();
      SSL* ssl = s->ssl_.get();
      int rc = 0;
      if (kind == Handshake) {
        rc = SSL_do_handshake(ssl);
        if (rc > 0) return Finish(self, first, {}, 0);
      } else {
        // Bulk data moves several records per operation: an operation costs a round through
        // the I/O context and a poll of the sockets, a record only a system call or two. What
        // stops the loop with bytes moved is met again by the next operation.
        size_t moved = 0;
        for (;;) {
          const int len = static_cast<int>(std::min<size_t>(size - moved, INT_MAX));
          rc = kind == Read ? SSL_read(ssl, data + moved, len) : SSL_write(ssl, data + moved, len);
          if (rc <= 0) break;
          moved += static_cast<size_t>(rc);
          if (moved == size || (kind == Read && !MoreToRead(ssl, rc))) break;
        }
        if (moved > 0) {
          ERR_clear_error();
          return Finish(self, first, {}, moved);
        }
      }
      switch (SSL_get_error(ssl, rc)) {
        case SSL_ERROR_WANT_READ:
          s->socket_.async_wait(tcp::socket::wait_read, std::move(self));
          return;
        case SSL_ERROR_WANT_WRITE:
          s->socket_.async_wait(tcp::socket::wait_write, std::move(self));
          return;
        case SSL_ERROR_ZERO_RETURN: return Finish(self, first, asio::error::eof, 0);
        case SSL_ERROR_SYSCALL:
          return Finish(
              self, first,
              rc == 0 ? error_code(asio::error::eof) : error_code(asio::error::connection_reset),
              0);
        default: {
          const unsigned long e = ERR_get_error();
          ERR_clear_error();
          return Finish(self, first,
                        e ? error_code(static_cast<int>(e), asio::error::get_ssl_category())
                          : error_code(asio::error::connection_reset),
                        0);
        }
      }
    }

    // A full record read suggests that more of a larger message has come; a shorter one is
    // most likely a message's end, where one more try would only meet an empty socket.
    static bool MoreToRead(SSL* ssl, int last) {
      return SSL_pending(ssl) > 0 || static_cast<size_t>(last) >= kRecord;
    }

    template <class Self>
    void Finish(Self& self, bool first, error_code ec, size_t n) {
      if (!first) return self.complete(ec, n);
      state = 2;
      result = ec;
      done = n;
      // A continuation of the handler that started the operation: it runs on this thread
      // once that handler returns, without waking another worker for it.
      auto ex = s->socket_.get_executor();
      asio::defer(ex, std::move(self));
    }
  };

  tcp::socket socket_;
  std::unique_ptr<SSL, TSslFree> ssl_;
};

}  // namespace talvenor::net::detail
