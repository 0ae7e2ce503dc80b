#include "net/detail/stream.h"

namespace talvenor::net::detail {

namespace {

// OpenSSL reads and writes the socket through Asio's own non-blocking calls: they never
// raise SIGPIPE on a peer that went away, and they work wherever Asio does.
tcp::socket& SocketOf(BIO* b) {
  return *static_cast<tcp::socket*>(BIO_get_data(b));
}

bool WouldBlock(const error_code& ec) {
  return ec == asio::error::would_block || ec == asio::error::try_again;
}

int BioWrite(BIO* b, const char* data, int len) {
  BIO_clear_retry_flags(b);
  error_code ec;
  const size_t n = SocketOf(b).send(asio::buffer(data, static_cast<size_t>(len)), 0, ec);
  if (WouldBlock(ec)) {
    BIO_set_retry_write(b);
    return -1;
  }
  return ec ? -1 : static_cast<int>(n);
}

int BioRead(BIO* b, char* data, int len) {
  BIO_clear_retry_flags(b);
  error_code ec;
  const size_t n = SocketOf(b).receive(asio::buffer(data, static_cast<size_t>(len)), 0, ec);
  if (WouldBlock(ec)) {
    BIO_set_retry_read(b);
    return -1;
  }
  if (ec == asio::error::eof) return 0;
  return ec ? -1 : static_cast<int>(n);
}

long BioCtrl(BIO*, int cmd, long, void*) {
  return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* b) {
  BIO_set_init(b, 1);
  return 1;
}

BIO_METHOD* SocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "asio socket");
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioCtrl);
    BIO_meth_set_create(m, BioCreate);
    return m;
  }();
  return method;
}

}  // namespace

bool TStream::UseTls(SSL_CTX* ctx, bool server, const std::string& sni) {
  error_code ec;
  socket_.non_blocking(true, ec);
  if (ec) return false;
  ssl_.reset(SSL_new(ctx));
  if (!ssl_) return false;
  BIO* bio = BIO_new(SocketMethod());
  if (!bio) return false;
  BIO_set_data(bio, &socket_);
  SSL_set_bio(ssl_.get(), bio, bio);
  if (server) {
    SSL_set_accept_state(ssl_.get());
  } else {
    SSL_set_connect_state(ssl_.get());
    if (!sni.empty()) SSL_set_tlsext_host_name(ssl_.get(), sni.c_str());
  }
  return true;
}

void TStream::Close() {
  error_code ec;
  if (ssl_ && SSL_is_init_finished(ssl_.get()) && socket_.is_open()) {
    ERR_clear_error();
    SSL_shutdown(ssl_.get());
    ERR_clear_error();
  }
  socket_.shutdown(tcp::socket::shutdown_both, ec);
  socket_.close(ec);
}

}  // namespace talvenor::net::detail
