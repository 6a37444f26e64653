/*
 * Turns port, CMOS, PCI and version operations into word requests on the driver channel. The
 * operations that return an Answer first make sure the channel is open: a failed open gives
 * unavailable, a failed request gives refused with the reply's error. The two CMOS helpers at the
 * end skip that step, so their caller must have opened the channel; on a closed one their reads
 * yield nullopt.
 */
#include "driver_operations.h"

#include <cerrno>
#include <vector>

#include "kbio_api.h"

namespace sentrim::kbio {

namespace {

constexpr uint32_t kPciRead = 1;
constexpr uint32_t kPciWrite = 2;

// A read's answer: the word as the value, or the failure.
Answer wordAnswer(const WordReply& reply) {
    // The word keeps its bits but turns signed: 0xFFFFFFFF is done with -1, so a negative value
    // does not mean failure.
    return reply.ok ? Answer::done(static_cast<int32_t>(reply.value))
                    : Answer::refused(reply.error);
}

// A write's answer: 1, or the failure.
Answer writeAnswer(const WordReply& reply) {
    return reply.ok ? Answer::done(1) : Answer::refused(reply.error);
}

}  // namespace

Answer readVersion(ProcessState& state, uint32_t version[2]) {
    if (!state.driver.ensure()) {
        return Answer::unavailable(errno);
    }
    const WordReply reply = readWord(state.driver, IOCTL_KBIO_GET_VERSION, {});
    if (!reply.ok) {
        return Answer::refused(reply.error);
    }
    // Both elements are written only after the reply succeeded, so a failure leaves the caller's
    // array as it was.
    version[0] = reply.value;
    version[1] = KBIO_LIBRARY_VERSION;
    return Answer::done(1);
}

Answer readPort(ProcessState& state, uint32_t port, int width) {
    if (!state.driver.ensure()) {
        return Answer::unavailable(errno);
    }
    // Widths other than 1 and 2, such as 4 but also 0 or 3, select the double word request.
    const uint32_t code = width == 1   ? IOCTL_KBIO_READ_PORT_BYTE
                          : width == 2 ? IOCTL_KBIO_READ_PORT_WORD
                                       : IOCTL_KBIO_READ_PORT_DWORD;
    return wordAnswer(readWord(state.driver, code, {port}));
}

Answer writePort(ProcessState& state, uint32_t port, uint32_t value, int width) {
    if (!state.driver.ensure()) {
        return Answer::unavailable(errno);
    }
    const uint32_t code = width == 1   ? IOCTL_KBIO_WRITE_PORT_BYTE
                          : width == 2 ? IOCTL_KBIO_WRITE_PORT_WORD
                                       : IOCTL_KBIO_WRITE_PORT_DWORD;
    // The value is not cut to the width: 0x1FF with width 1 is sent as 0x1FF.
    return writeAnswer(sendWords(state.driver, code, {port, value}));
}

Answer readCmos(ProcessState& state, uint32_t index) {
    if (!state.driver.ensure()) {
        return Answer::unavailable(errno);
    }
    // The whole answer word is returned here, whereas readCmosByte() keeps only its low 8 bits.
    return wordAnswer(readWord(state.driver, IOCTL_KBIO_READ_CMOS, {index}));
}

Answer writeCmos(ProcessState& state, uint32_t index, uint32_t value) {
    if (!state.driver.ensure()) {
        return Answer::unavailable(errno);
    }
    return writeAnswer(sendWords(state.driver, IOCTL_KBIO_WRITE_CMOS, {index, value}));
}

Answer accessPciConfiguration(ProcessState& state, uint32_t bus, uint32_t device, uint32_t function,
                              uint32_t offset, uint32_t& value, uint32_t width,
                              uint32_t operation) {
    if (!state.driver.ensure()) {
        return Answer::unavailable(errno);
    }
    // Only a write sends the caller's value; other operations send 0, so whatever the variable
    // held before a read does not reach the driver.
    const uint32_t written = operation == kPciWrite ? value : 0;
    // Seven words, within the limit of kMaxRequestWords. The driver gets them in this order, with
    // the width ahead of the offset.
    const std::initializer_list<uint32_t> words = {bus,    device,  function, width,
                                                   offset, written, operation};
    // Writes and unknown operations both take this path, are done with 1 on success and leave
    // value untouched.
    if (operation != kPciRead) {
        // Room for the driver's answer word, which nothing reads.
        return writeAnswer(sendWords(state.driver, IOCTL_KBIO_PCI_CONFIG, words, 4));
    }
    const WordReply reply = readWord(state.driver, IOCTL_KBIO_PCI_CONFIG, words);
    if (!reply.ok) {
        return Answer::refused(reply.error);
    }
    // Reached only after a successful read, so a refused one does not change the caller's
    // variable.
    value = reply.value;
    return Answer::done(1);
}

std::optional<uint8_t> readCmosByte(ProcessState& state, uint32_t index) {
    const WordReply reply = readWord(state.driver, IOCTL_KBIO_READ_CMOS, {index});
    // The cast keeps the low 8 bits: an answer of 0x1A5 yields 0xA5.
    return reply.ok ? std::optional<uint8_t>(static_cast<uint8_t>(reply.value)) : std::nullopt;
}

void readCmosBytes(ProcessState& state, std::span<const uint32_t> indexes,
                   std::span<std::optional<uint8_t>> bytes) {
    std::vector<WordRequest> requests;
    requests.reserve(indexes.size());
    for (const uint32_t index : indexes) {
        // Indexes are passed on as given, so one listed twice is read twice, and reply i belongs
        // to index i.
        requests.push_back(WordRequest{IOCTL_KBIO_READ_CMOS, index});
    }
    std::vector<WordReply> replies(requests.size());
    readWords(state.driver, requests, replies);
    // If bytes is shorter than indexes, the surplus reads are still sent and their answers
    // dropped; if it is longer, the extra places keep their old contents.
    for (size_t i = 0; i < replies.size() && i < bytes.size(); ++i) {
        bytes[i] = replies[i].ok ? std::optional<uint8_t>(static_cast<uint8_t>(replies[i].value))
                                 : std::nullopt;
    }
}

}  // namespace sentrim::kbio
