// A driver for the operations' unit tests that answers every request through a function of the
// test, and records the codes and inputs it received, and in which round trip each came: a
// request sent alone is one, a batch (Device::controlBatch) is one for all of its requests.
// Synchronous requests only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "device.h"

namespace sentrim::kbio::test_support {

struct ScriptedRequest {
    uint32_t code = 0;
    std::vector<uint8_t> input;
    size_t roundTrip = 0;  // counted from 1
};

class ScriptedDriver : public DeviceOpener {
  public:
    // Answers one request: fills `output` and returns the result.
    using Answer = std::function<DeviceResult(uint32_t code, std::span<const uint8_t> input,
                                              std::span<uint8_t> output)>;

    explicit ScriptedDriver(Answer answer) : answer_(std::move(answer)) {}

    std::shared_ptr<sentrim::kbio::Device> open(const std::string&) override {
        return std::make_shared<ScriptedDevice>(*this);
    }

    const std::vector<ScriptedRequest>& received() const { return received_; }
    size_t roundTrips() const { return roundTrips_; }
    size_t count(uint32_t code) const {
        return static_cast<size_t>(std::count_if(received_.begin(), received_.end(),
                                                 [code](const auto& r) { return r.code == code; }));
    }

    // A successful answer of `bytes` copied into the output (as far as it reaches).
    static DeviceResult reply(std::span<const uint8_t> bytes, std::span<uint8_t> output) {
        const size_t stored = std::min(bytes.size(), output.size());
        std::copy_n(bytes.begin(), stored, output.begin());
        return {true, static_cast<uint32_t>(stored), 0};
    }

  private:
    class ScriptedDevice : public SynchronousDevice {
      public:
        explicit ScriptedDevice(ScriptedDriver& driver) : driver_(driver) {}
        DeviceResult control(uint32_t code, std::span<const uint8_t> input,
                             std::span<uint8_t> output, int) override {
            return driver_.answer(++driver_.roundTrips_, code, input, output);
        }
        void controlBatch(std::span<DeviceBatchItem> batch) override {
            const size_t roundTrip = ++driver_.roundTrips_;
            for (DeviceBatchItem& item : batch) {
                item.result = driver_.answer(roundTrip, item.code, item.input, item.output);
            }
        }

      private:
        ScriptedDriver& driver_;
    };

    DeviceResult answer(size_t roundTrip, uint32_t code, std::span<const uint8_t> input,
                        std::span<uint8_t> output) {
        received_.push_back({code, {input.begin(), input.end()}, roundTrip});
        return answer_(code, input, output);
    }

    Answer answer_;
    std::vector<ScriptedRequest> received_;
    size_t roundTrips_ = 0;
};

}  // namespace sentrim::kbio::test_support
