// The head of an answer: the status line, Date, and the fields given.
#pragma once

#include <string>

#include "server/request_head.h"

namespace wmserver {

const char* reasonPhrase(int status);
// "HTTP/1.1 STATUS REASON", Date, then `fields` and the empty line.
std::string responseHead(int status, const Fields& fields);

}  // namespace wmserver
