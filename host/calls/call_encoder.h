// The trace language: one JSON object per output call, named by its routine
// and each argument by its role, e.g. {"call":"SoChar","ch":65}, and
// {"entry":"VwStreamRead","chunk":K} where a read begins. wmview -f trace,
// the tests' recorder and bug reports all speak it; this is its one spelling.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "host/calls/call.h"

namespace wmhost {

// The routine's name ("SoChar"), or null for an id no routine has.
const char* routineName(int16_t routine);

// Appends the call's object, without a line end.
void appendCall(std::string& out, const Call& call);
std::string encodeCall(const Call& call);
// Appends the mark of a read's start, without a line end.
void appendReadStart(std::string& out, uint64_t chunk);

// How GoogleTest and streams show a call: its encoding.
void PrintTo(const Call& call, std::ostream* out);
std::ostream& operator<<(std::ostream& out, const Call& call);

}  // namespace wmhost
