// wmview identify: the structural verdict on each file named (with -r,
// on every file under each folder named), as lines of text, CSV or JSON
// Lines; and the refusal that the reading commands give a file that is not
// a WordMARC document.
#pragma once

#include <string>
#include <vector>

#include "host/forensics/identification.h"
#include "host/session/loader.h"

enum class ListFormat { Text, Csv, Json };

// Exit status 0 when every file is a WordMARC document (damaged ones
// included), else 1.
int identifyFiles(const wmhost::FilterLibrary& lib, const std::vector<std::string>& args, bool recursive,
                  ListFormat format);

// "" when the file at `path` may be read through the filter (a WordMARC
// document, damaged or not; or a file that cannot be read, which the
// session then reports); else "not a WordMARC document (why)".
std::string notWordMarcReason(const std::string& path);
