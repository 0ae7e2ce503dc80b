#pragma once
// One keep-alive TLS connection that speaks the remote-call protocol by hand (Boost.Beast,
// no project client code), timing each call from the request's first byte to the answer's
// last, for the load programs that measure the server from outside.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <chrono>
#include <stdexcept>
#include <string>

#include "common/codec.h"
#include "net/compression.h"
#include "net/protocol.h"

namespace talvenor::load {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// One keep-alive TLS connection speaking the remote-call protocol by hand.
class TRawClient {
  using steady = std::chrono::steady_clock;
 public:
  explicit TRawClient(uint16_t port) : ssl_(asio::ssl::context::tls_client), stream_(io_, ssl_) {
    ssl_.set_verify_mode(asio::ssl::verify_none);  // the server's own certificate, loopback
    asio::ip::tcp::resolver resolver(io_);
    beast::get_lowest_layer(stream_).connect(resolver.resolve("127.0.0.1", std::to_string(port)));
    stream_.handshake(asio::ssl::stream_base::client);
  }

  struct TAnswer {
    std::string Body;  // as it came, deflated or not
    bool Deflated = false;
    double Ms = 0;
  };

  TAnswer Call(const TFunction& fn) {
    http::request<http::string_body> req(http::verb::post, "/$MSG", 11);
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, std::string(net::kCallContentType));
    req.set(http::field::accept_encoding, "deflate");
    if (!session_.empty()) req.set(std::string(net::kSessionHeader), session_);
    req.body() = Encode(TValue(fn));
    req.prepare_payload();
    http::response<http::string_body> res;
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(size_t{256} << 20);
    const auto start = steady::now();
    http::write(stream_, req);
    http::read(stream_, buffer, parser);
    const auto end = steady::now();
    res = parser.release();
    session_ = std::string(res[std::string(net::kSessionHeader)]);
    if (res.result_int() != 200)
      throw std::runtime_error("HTTP " + std::to_string(res.result_int()));
    TAnswer a;
    a.Deflated = res[http::field::content_encoding] == "deflate";
    a.Body = std::move(res.body());
    a.Ms = std::chrono::duration<double, std::milli>(end - start).count();
    if (res[std::string(net::kResultHeader)] != "value")
      throw std::runtime_error(
          Decode(a.Deflated ? net::Inflate(a.Body, 1 << 30) : a.Body).AsText());
    return a;
  }

 private:
  asio::io_context io_;
  asio::ssl::context ssl_;
  beast::ssl_stream<beast::tcp_stream> stream_;
  std::string session_;
};

inline TRecord Decoded(const TRawClient::TAnswer& a) {
  return Decode(a.Deflated ? net::Inflate(a.Body, size_t{256} << 20) : a.Body).AsRecord();
}

}  // namespace talvenor::load
