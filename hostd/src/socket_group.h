// Lets the members of one group use the device sockets: ROOT/dev and its sockets get the group
// (dev 0750, sockets 0660), and ROOT/run, where the libraries keep their locks and shared data,
// becomes group-writable with the sticky bit (01770). Links are never followed.
#pragma once

#include <string>

namespace sentrim::hostd {

bool shareWithGroup(const std::string& root, const std::string& group, std::string& error);

}  // namespace sentrim::hostd
