#include "http_server.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "raw_tcp_client.h"

namespace sentrim::exporter {
namespace {

using namespace std::chrono_literals;
using sentrim::testing::RawTcpClient;

struct Reply {
    std::string head;  // status line and headers, lower-cased
    std::string body;
};

// One HTTP/1.1 answer off `client`: the head up to its blank line, then Content-Length bytes.
std::optional<Reply> readReply(RawTcpClient& client) {
    Reply reply;
    while (reply.head.size() < 4096 &&
           (reply.head.size() < 4 || reply.head.substr(reply.head.size() - 4) != "\r\n\r\n")) {
        const std::optional<std::vector<uint8_t>> byte = client.receive(1, 5000ms);
        if (!byte) {
            return std::nullopt;
        }
        reply.head += static_cast<char>(std::tolower(byte->front()));
    }
    const size_t length = reply.head.find("content-length: ");
    if (length == std::string::npos) {
        return std::nullopt;
    }
    const size_t size = std::stoul(reply.head.substr(length + 16));
    const std::optional<std::vector<uint8_t>> body = client.receive(size, 5000ms);
    if (!body) {
        return std::nullopt;
    }
    reply.body.assign(body->begin(), body->end());
    return reply;
}

bool sendGet(RawTcpClient& client, const std::string& path) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    return client.send(std::span(reinterpret_cast<const uint8_t*>(request.data()), request.size()));
}

// A scraper keeps its connection for the next scrape: answers given at once and answers given
// later from another thread both leave the connection open for the next request.
TEST(HttpServer, KeepsTheConnectionAliveForTheNextRequest) {
    const bool laterCases[] = {false, true};
    for (const bool later : laterCases) {
        SCOPED_TRACE(later ? "answered later" : "answered at once");
        std::mutex threadsMutex;  // the handler runs on the server's thread
        std::vector<std::thread> answering;
        std::string error;
        const std::unique_ptr<HttpServer> server = HttpServer::start(
            "127.0.0.1", 0,
            [&](const HttpRequest& request, HttpResponder respond) {
                HttpResponse response;
                response.body = request.path;
                if (later) {
                    std::lock_guard lock(threadsMutex);
                    answering.emplace_back([respond = std::move(respond), response] {
                        std::this_thread::sleep_for(20ms);
                        respond(response);
                    });
                } else {
                    respond(response);
                }
            },
            error);
        ASSERT_NE(server, nullptr) << error;
        RawTcpClient client(server->port());
        ASSERT_TRUE(client.connected());
        for (const std::string path : {"/metrics", "/probe", "/"}) {
            ASSERT_TRUE(sendGet(client, path));
            const std::optional<Reply> reply = readReply(client);
            ASSERT_TRUE(reply) << path;
            EXPECT_EQ(reply->head.rfind("http/1.1 200", 0), 0u) << reply->head;
            EXPECT_EQ(reply->head.find("connection: close"), std::string::npos) << reply->head;
            EXPECT_EQ(reply->body, path);
        }
        std::lock_guard lock(threadsMutex);
        for (std::thread& thread : answering) {
            thread.join();
        }
    }
}

}  // namespace
}  // namespace sentrim::exporter
