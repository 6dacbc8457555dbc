// kexcore/os/posix/messages_posix.cpp - message lookup of the native build: the texts of
// kexcore/resources/messages.txt compiled in, with the DLL's conversions (~ a line feed, | a
// tab) and bounded copies. No language files.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "core/instance.h"
#include "core/os.h"

namespace kex::frame {
int loadMessage(BDS* bds, unsigned number, char* out, int size);
std::string messageText(BDS* bds, unsigned number);
} // namespace kex::frame

namespace {

struct Message {
    unsigned number;
    const char* text;
};

const Message kMessages[] = {
#include "message_table.inc"
};

} // namespace

namespace kex::frame {

int loadMessage(BDS*, unsigned number, char* out, int size) {
    if (!out || size < 1)
        return 0;
    out[0] = '\0';
    const Message* found =
        std::lower_bound(std::begin(kMessages), std::end(kMessages), number,
                         [](const Message& m, unsigned n) { return m.number < n; });
    if (found == std::end(kMessages) || found->number != number)
        return 0;
    int length = 0;
    for (const char* p = found->text; *p && length < size - 1; ++p)
        out[length++] = *p == '~' ? '\n' : *p == '|' ? '\t' : *p;
    out[length] = '\0';
    return length;
}

std::string messageText(BDS* bds, unsigned number) {
    char text[kLineSize];
    loadMessage(bds, number, text, sizeof text);
    return text;
}

} // namespace kex::frame

namespace kex::os {

int loadMessage(BDS* bds, unsigned number, char* out, int size) {
    return frame::loadMessage(bds, number, out, size);
}

} // namespace kex::os
