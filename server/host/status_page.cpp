#include "server/host/status_page.h"

namespace talvenor {

std::shared_ptr<net::THttpHandler> MakeStatusPage() {
  return std::make_shared<net::TPageHandler>([](net::TExchange&) {
    net::THttpReply r;
    r.ContentType = "text/html; charset=utf-8";
    r.Body = std::string("<HTML><BODY>") + "Talvenor Control started!<br>" +
             "<a href=\"https://talvenor.com/\">talvenor.com</a>" + "</BODY></HTML>";
    return r;
  });
}

}  // namespace talvenor
