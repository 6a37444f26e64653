#include "http_get.h"

#include <cctype>
#include <cstdio>

#include "raw_tcp_client.h"

namespace sentrim::testing {

HttpReply httpGet(uint16_t port, const std::string& target, const std::vector<std::string>& headers,
                  const std::string& method, std::chrono::milliseconds limit) {
    HttpReply reply;
    RawTcpClient client(port);
    std::string request = method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    for (const std::string& header : headers) {
        request += header + "\r\n";
    }
    request += "\r\n";
    if (!client.connected() ||
        !client.send({reinterpret_cast<const uint8_t*>(request.data()), request.size()})) {
        return reply;
    }
    const std::optional<std::string> answer = client.receiveToEnd(limit);
    if (!answer) {
        return reply;
    }
    const size_t end = answer->find("\r\n\r\n");
    const std::string head = answer->substr(0, end);
    // "HTTP/1.0 NNN" or "HTTP/1.1 NNN", read without std::regex: compiling one reads the
    // locale's shared tables, which ThreadSanitizer reports when two threads of a test do it at
    // once.
    const bool statusLine = head.size() >= 12 &&
                            (head.starts_with("HTTP/1.0 ") || head.starts_with("HTTP/1.1 ")) &&
                            std::isdigit(static_cast<unsigned char>(head[9])) &&
                            std::isdigit(static_cast<unsigned char>(head[10])) &&
                            std::isdigit(static_cast<unsigned char>(head[11]));
    if (end == std::string::npos || !statusLine) {
        return reply;
    }
    reply.status = std::stoi(head.substr(9, 3));
    reply.headers = head;
    reply.body = answer->substr(end + 4);
    return reply;
}

std::string urlEncode(const std::string& text) {
    std::string encoded;
    for (const unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            encoded += escape;
        }
    }
    return encoded;
}

}  // namespace sentrim::testing
