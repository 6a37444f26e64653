// The requests that reach the board, run on a few threads of their own so that the server's
// connection loop never waits for the board. Requests are started in the order they were put in;
// the board library takes turns where the board needs it (the firmware and its parameter record
// one caller at a time). The server puts in at most one request per connection at a time, so each
// connection's answers come back in the order of its requests.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "server_board.h"

namespace sentrim::tools {

class BoardQueue {
  public:
    struct Job {
        uint64_t connection = 0;
        uint32_t code = 0;
        std::vector<uint8_t> payload;
    };
    struct Finished {
        uint64_t connection = 0;
        std::vector<uint8_t> answer;  // the whole answer message; empty: the request gets none
    };

    // `finished` is called (on a worker thread) when a request is done and no other finished
    // request waits to be taken, so one call stands for everything takeFinished() will give; it
    // must not block.
    BoardQueue(snt::ServerBoard& board, bool readOnly, size_t threads,
               std::function<void()> finished);
    // Lets the running requests end, drops the ones not started and joins the threads.
    ~BoardQueue();
    BoardQueue(const BoardQueue&) = delete;
    BoardQueue& operator=(const BoardQueue&) = delete;

    void submit(Job job);
    // The requests done since the last call, in the order they ended.
    std::vector<Finished> takeFinished();

  private:
    void work();

    snt::ServerBoard& board_;
    const bool readOnly_;
    const std::function<void()> finishedCallback_;
    std::mutex mutex_;
    std::condition_variable wanted_;
    std::deque<Job> jobs_;
    std::vector<Finished> finished_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace sentrim::tools
