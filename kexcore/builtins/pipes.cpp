// kexcore/builtins/pipes.cpp - named pipes between scripts and programs, one message per
// write: PipeServerCreate/Read/Write/Close, PipeClientOpen/SendRecvData/Close and PipeInfo.
// Every wait pumps messages and ends early when the run is asked to stop.
#include <windows.h>

#include <string>
#include <vector>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "system_calls.h"
#include "text_util.h"

namespace kex::builtins {

namespace pipes {

namespace {

constexpr uint16_t kErrCreate = 1956;  // PipeServerCreate: Unable to create the pipe
constexpr uint16_t kErrOpen = 1957;    // PipeClientOpen: Unable to open the pipe
constexpr uint16_t kErrWrite = 1958;   // Pipe functions: Unable to write to the pipe
constexpr uint16_t kErrHandle = 3480;  // Pipe functions: Invalid pipe handle
constexpr uint16_t kErrTooMany = 3481; // Pipe functions: Too many open pipes
constexpr int kSlots = 64;
constexpr int32_t kFirstHandle = 52001; // handles given to scripts: slot + this
constexpr DWORD kBufferBytes = 65536;
constexpr char kTimedOut[] = "*TIMER*";
constexpr char kClosed[] = "*ERROR*";

struct Pipe {
    HANDLE handle = nullptr;
    HANDLE event = nullptr; // for overlapped operations, one at a time
    BDS* owner = nullptr;
    bool server = false;
    std::u16string name;
};

Pipe g_pipes[kSlots]; // process-wide; each pipe belongs to the instance that opened it

void closeSlot(Pipe& p) {
    if (p.server)
        DisconnectNamedPipe(p.handle);
    CloseHandle(p.handle);
    if (p.event)
        CloseHandle(p.event);
    p = Pipe();
}

// The pipe that script handle `handle` names for this instance; fails with 3480.
Pipe* pipeOf(Call& c, int32_t handle, int expectServer /* 1 server, 0 client, -1 either */) {
    const int32_t slot = handle - kFirstHandle;
    if (slot < 0 || slot >= kSlots || !g_pipes[slot].handle || g_pipes[slot].owner != c.bds ||
        (expectServer >= 0 && g_pipes[slot].server != (expectServer == 1))) {
        c.fail(kErrHandle);
        return nullptr;
    }
    return &g_pipes[slot];
}

// Keeps a new pipe in a free slot and returns its script handle; 3481 when all are taken.
int32_t keep(Call& c, HANDLE handle, bool server, const std::u16string& name) {
    for (int slot = 0; slot < kSlots; ++slot) {
        Pipe& p = g_pipes[slot];
        if (p.handle)
            continue;
        p.handle = handle;
        p.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        p.owner = c.bds;
        p.server = server;
        p.name = name;
        return kFirstHandle + slot;
    }
    CloseHandle(handle);
    c.fail(kErrTooMany);
    return 0;
}

// "\\.\pipe\name" from "name"; full names ("\\server\pipe\name") stay as they are.
std::u16string fullName(const std::u16string& name) {
    if (name.size() > 2 && name[0] == u'\\' && name[1] == u'\\')
        return name;
    return u"\\\\.\\pipe\\" + name;
}

// Seconds as milliseconds; a negative timeout waits without limit.
int64_t timeoutMs(int32_t seconds) {
    return seconds < 0 ? -1 : static_cast<int64_t>(seconds) * 1000;
}

enum class Io { Done, TimedOut, Broken };

// Waits for an overlapped operation started on `p`; cancels it when time is up.
Io finish(Call& c, Pipe& p, OVERLAPPED& ov, int64_t ms, DWORD* bytes, DWORD* error) {
    const bool done = sys::pollUntil(
        c.bds, ms, [&] { return WaitForSingleObject(ov.hEvent, 0) == WAIT_OBJECT_0; });
    if (!done)
        CancelIo(p.handle);
    const BOOL ok = GetOverlappedResult(p.handle, &ov, bytes, TRUE);
    *error = ok ? 0 : GetLastError();
    if (ok || *error == ERROR_MORE_DATA)
        return Io::Done;
    if (*error == ERROR_OPERATION_ABORTED)
        return Io::TimedOut;
    return Io::Broken;
}

// Reads one whole message. `out` gets its bytes.
Io readMessage(Call& c, Pipe& p, int64_t ms, std::string* out) {
    out->clear();
    std::vector<char> chunk(kBufferBytes);
    for (;;) {
        OVERLAPPED ov{};
        ov.hEvent = p.event;
        ResetEvent(p.event);
        DWORD got = 0, error = 0;
        Io io;
        if (ReadFile(p.handle, chunk.data(), kBufferBytes, &got, &ov)) {
            io = Io::Done;
        } else {
            error = GetLastError();
            if (error == ERROR_IO_PENDING)
                io = finish(c, p, ov, ms, &got, &error);
            else if (error == ERROR_MORE_DATA)
                io = GetOverlappedResult(p.handle, &ov, &got, FALSE) ||
                             GetLastError() == ERROR_MORE_DATA
                         ? Io::Done
                         : Io::Broken;
            else
                io = Io::Broken;
        }
        if (io != Io::Done)
            return io;
        out->append(chunk.data(), got);
        if (error != ERROR_MORE_DATA)
            return Io::Done;
    }
}

Io writeMessage(Call& c, Pipe& p, const std::string& data) {
    OVERLAPPED ov{};
    ov.hEvent = p.event;
    ResetEvent(p.event);
    DWORD put = 0, error = 0;
    if (WriteFile(p.handle, data.data(), static_cast<DWORD>(data.size()), &put, &ov))
        return Io::Done;
    if (GetLastError() != ERROR_IO_PENDING)
        return Io::Broken;
    return finish(c, p, ov, -1, &put, &error);
}

bool returnRead(Call& c, Io io, const std::string& data) {
    if (io == Io::TimedOut)
        return c.returnText(kTimedOut);
    if (io == Io::Broken)
        return c.returnText(kClosed);
    return c.returnText(data.data(), static_cast<int>(data.size()));
}

// PipeServerCreate(name, timeout): makes the pipe and waits up to `timeout` seconds (-1 no
// limit) for a client. Returns the pipe's handle, or 0 when no client came in time.
bool pipeServerCreate(Call& c) {
    const std::u16string name = fullName(sys::wideArg(c, 1));
    HANDLE handle =
        CreateNamedPipeW(sys::wide(name), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                         PIPE_UNLIMITED_INSTANCES, kBufferBytes, kBufferBytes, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        core::raiseWithDetail(c.bds, kErrCreate, "%s", sys::systemMessage(GetLastError()).c_str());
        return false;
    }
    const int32_t script = keep(c, handle, true, name);
    if (!script)
        return false;
    Pipe& p = g_pipes[script - kFirstHandle];
    OVERLAPPED ov{};
    ov.hEvent = p.event;
    bool connected = ConnectNamedPipe(handle, &ov) != 0;
    if (!connected) {
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED) {
            connected = true;
        } else if (error == ERROR_IO_PENDING) {
            DWORD bytes = 0, ioError = 0;
            connected = finish(c, p, ov, timeoutMs(c.integer(2)), &bytes, &ioError) == Io::Done;
        }
    }
    if (!connected) {
        closeSlot(p);
        return c.returnInt(0);
    }
    return c.returnInt(script);
}

// PipeServerRead(handle, timeout): the next message from the client; "*TIMER*" when none
// came within `timeout` seconds, "*ERROR*" when the client has closed its end.
bool pipeServerRead(Call& c) {
    Pipe* p = pipeOf(c, c.integer(1), 1);
    if (!p)
        return false;
    std::string data;
    const Io io = readMessage(c, *p, timeoutMs(c.integer(2)), &data);
    return returnRead(c, io, data);
}

bool writeOrFail(Call& c, Pipe& p, const std::string& data) {
    if (writeMessage(c, p, data) != Io::Done)
        return c.fail(kErrWrite);
    return c.returnInt(1);
}

// PipeServerWrite(handle, message): sends one message to the client. Returns 1.
bool pipeServerWrite(Call& c) {
    Pipe* p = pipeOf(c, c.integer(1), 1);
    if (!p)
        return false;
    return writeOrFail(c, *p, c.text(2));
}

// PipeServerClose(handle, timeout): waits up to `timeout` seconds for the client to close its
// end first (so that it can read the last reply), then closes the pipe. Returns 1.
bool pipeServerClose(Call& c) {
    Pipe* p = pipeOf(c, c.integer(1), 1);
    if (!p)
        return false;
    const int32_t seconds = c.integer(2);
    if (seconds != 0) {
        HANDLE handle = p->handle;
        sys::pollUntil(c.bds, timeoutMs(seconds), [handle] {
            DWORD waiting = 0;
            return !PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) &&
                   GetLastError() == ERROR_BROKEN_PIPE;
        });
    }
    closeSlot(*p);
    return c.returnInt(1);
}

// PipeClientOpen(name, timeout): connects to a server's pipe, waiting up to `timeout` seconds
// for one to be there and free. Returns the pipe's handle, or 0 when none answered in time.
bool pipeClientOpen(Call& c) {
    const std::u16string name = fullName(sys::wideArg(c, 1));
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    sys::pollUntil(c.bds, timeoutMs(c.integer(2)), [&] {
        handle = CreateFileW(sys::wide(name), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        error = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        // No server yet, or all its instances busy: keep trying; anything else is final.
        return handle != INVALID_HANDLE_VALUE ||
               (error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY);
    });
    if (handle == INVALID_HANDLE_VALUE) {
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PIPE_BUSY)
            return c.returnInt(0);
        core::raiseWithDetail(c.bds, kErrOpen, "%s", sys::systemMessage(error).c_str());
        return false;
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(handle, &mode, nullptr, nullptr);
    const int32_t script = keep(c, handle, false, name);
    return script ? c.returnInt(script) : false;
}

// PipeClientSendRecvData(handle, message, timeout): sends a message and returns the server's
// reply; "*TIMER*" when none came within `timeout` seconds, "*ERROR*" when the server has
// closed its end.
bool pipeClientSendRecvData(Call& c) {
    Pipe* p = pipeOf(c, c.integer(1), 0);
    if (!p)
        return false;
    if (writeMessage(c, *p, c.text(2)) != Io::Done)
        return c.fail(kErrWrite);
    std::string reply;
    const Io io = readMessage(c, *p, timeoutMs(c.integer(3)), &reply);
    return returnRead(c, io, reply);
}

// PipeClientClose(handle): closes the client's end. Returns 1.
bool pipeClientClose(Call& c) {
    Pipe* p = pipeOf(c, c.integer(1), 0);
    if (!p)
        return false;
    closeSlot(*p);
    return c.returnInt(1);
}

// PipeInfo(request, handle): 0 the tab-delimited handles of the pipes this script has open
// (the handle is not looked at), 1 the kind of pipe (1 server end, 2 client end), 2 its full
// name, 3 the process identifier at the other end, 4 the bytes waiting to be read.
bool pipeInfo(Call& c) {
    const int32_t request = c.integer(1);
    if (request == 0) {
        std::string list;
        for (int slot = 0; slot < kSlots; ++slot) {
            if (!g_pipes[slot].handle || g_pipes[slot].owner != c.bds)
                continue;
            if (!list.empty())
                list += '\t';
            list += std::to_string(kFirstHandle + slot);
        }
        return c.returnText(list.c_str());
    }
    if (request < 0 || request > 4)
        return c.fail(text::kErrRequest);
    Pipe* p = pipeOf(c, c.integer(2), -1);
    if (!p)
        return false;
    switch (request) {
    case 1:
        return c.returnInt(p->server ? 1 : 2);
    case 2:
        return sys::returnNarrow(c, p->name);
    case 3: {
        ULONG id = 0;
        const BOOL ok = p->server ? GetNamedPipeClientProcessId(p->handle, &id)
                                  : GetNamedPipeServerProcessId(p->handle, &id);
        return c.returnInt(ok ? static_cast<int32_t>(id) : 0);
    }
    default: {
        DWORD waiting = 0;
        if (!PeekNamedPipe(p->handle, nullptr, 0, nullptr, &waiting, nullptr))
            waiting = 0;
        return c.returnInt(static_cast<int32_t>(waiting));
    }
    }
}

} // namespace

void releaseAll(BDS* bds) {
    for (Pipe& p : g_pipes)
        if (p.handle && p.owner == bds)
            closeSlot(p);
}

} // namespace pipes

using sys::guarded;

const Entry pipesBuiltins[] = {
    {core::kwPipeClientClose, guarded<pipes::pipeClientClose>},
    {core::kwPipeClientOpen, guarded<pipes::pipeClientOpen>},
    {core::kwPipeClientSendRecvData, guarded<pipes::pipeClientSendRecvData>},
    {core::kwPipeInfo, guarded<pipes::pipeInfo>},
    {core::kwPipeServerClose, guarded<pipes::pipeServerClose>},
    {core::kwPipeServerCreate, guarded<pipes::pipeServerCreate>},
    {core::kwPipeServerRead, guarded<pipes::pipeServerRead>},
    {core::kwPipeServerWrite, guarded<pipes::pipeServerWrite>},
};
const std::size_t pipesBuiltinCount = sizeof pipesBuiltins / sizeof pipesBuiltins[0];

} // namespace kex::builtins
