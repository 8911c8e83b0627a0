#pragma once

// The part of the Jet reader that runs in the child process: it alone calls
// the library that reads the format, and hands what it read to the parent as
// a stream of records on a pipe. Nothing here uses Qt, so that the child does
// only what a forked copy of the tool may safely do.

#include <string>
#include <utility>
#include <vector>

namespace stervan::jet::detail {

// Record tags of the stream, each record a tag byte, a 4-byte little-endian
// length and that many bytes (UTF-8 text).
enum Tag : char {
    kVersion = 'V',     // "3 1252 1252": version, code page used, the header's code page
    kUserTable = 'U',   // a table of the file that is not a system table
    kTable = 'T',       // a table asked for, found: its name as the file spells it
    kField = 'F',       // a field of that table: kind letter, type name, a tab, the name
    kRead = 'W',        // a field asked for, found: its name as the file spells it
    kMissing = 'M',     // a table asked for, not in the file
    kNull = 'N',        // a value: Null
    kInteger = 'I',     // a value: a whole number in decimal
    kText = 'S',        // a value: text
    kRowEnd = 'R',      // the end of a row
    kFailure = 'E',     // the reading failed: why
    kDone = 'D',        // every table was read whole
};

struct ChildRequest {
    std::string file;  // an existing absolute path
    std::vector<std::pair<std::string, std::vector<std::string>>> tables;
    int codePage = 0;  // 0: as the header says
};

// Reads the file and writes the records to `fd`. Returns the child's exit
// status: 0 when every table was read whole, 3 after a kFailure record.
int readInChild(const ChildRequest& request, int fd);

}  // namespace stervan::jet::detail
