// A plain HTTP/1.0 GET for tests of the exporter and of Prometheus: one request on a loopback
// connection, the whole answer read until the server closes it, bounded in time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sentrim::testing {

struct HttpReply {
    int status = 0;       // 0 when no answer came
    std::string headers;  // the header lines as received
    std::string body;
};

// GET `target` (path and query, already encoded) from 127.0.0.1:port with `method` (GET,
// HEAD, ...) and the extra header lines `headers` ("Name: value").
HttpReply httpGet(uint16_t port, const std::string& target,
                  const std::vector<std::string>& headers = {}, const std::string& method = "GET",
                  std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// `text` encoded for a URL's query.
std::string urlEncode(const std::string& text);

}  // namespace sentrim::testing
