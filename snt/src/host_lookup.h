// The IPv4 address of a session's host text: a dotted-decimal address as it stands, else the
// first IPv4 address the resolver gives for the name.
#pragma once

#include <netinet/in.h>

#include <variant>

namespace sentrim::snt {

// The address, or the errno-style code of the failure (ENOENT: no such host or no IPv4
// address; EAGAIN: the resolver could not answer now; or the code of a failed system call).
std::variant<in_addr, int> lookUpHost(const char* host);

}  // namespace sentrim::snt
