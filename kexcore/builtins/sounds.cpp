// kexcore/builtins/sounds.cpp - sound and media: PlayMedia (media control commands),
// PlayMidi, PlayWaveForm, Sounds (the interpreter's own sounds) and SoundVolume.
#include <windows.h>

// The audio device identifiers are defined in this file.
#include <initguid.h>

#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <mmsystem.h>

#include <cmath>
#include <cwctype>
#include <string>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "system_calls.h"
#include "text_util.h"

namespace kex::builtins {

namespace {

using sys::ComPtr;
using sys::ComScope;
using sys::guarded;

constexpr uint16_t kErrSound = 1959;      // Sound functions: The sound device reported an error
constexpr uint16_t kErrWaitNotify = 3196; // PlayMedia: Do not use WAIT or NOTIFY in MCI string
constexpr uint16_t kErrOpen = 1800;       // Error opening file
constexpr int32_t kPlayAndWait = 0;
constexpr int32_t kPlayAndGoOn = 1;

// Fails with 1959 and the media system's own explanation as the detail.
bool mediaFailed(Call& c, MCIERROR error) {
    wchar_t text[256] = {};
    if (!sys::mciErrorText(error, text, 255))
        text[0] = 0;
    const std::string detail = windows::toNarrow(c.bds, sys::fromWide(text));
    core::raiseWithDetail(c.bds, kErrSound, "%s", detail.c_str());
    return false;
}

// True when `command` holds `word` as a word of its own (case-insensitive).
bool hasWord(const std::u16string& command, const char16_t* word) {
    std::u16string lower;
    for (char16_t ch : command)
        lower.push_back(static_cast<char16_t>(std::towlower(ch)));
    const std::u16string w(word);
    for (std::size_t at = lower.find(w); at != std::u16string::npos; at = lower.find(w, at + 1)) {
        const bool startsWord = at == 0 || std::iswspace(lower[at - 1]);
        const std::size_t end = at + w.size();
        if (startsWord && (end == lower.size() || std::iswspace(lower[end])))
            return true;
    }
    return false;
}

// PlayMedia(command): sends a command string to the media control system and returns its
// answer ("" for commands that answer nothing). The script waits with the status command,
// so "wait" and "notify" are refused (3196).
bool playMedia(Call& c) {
    const std::u16string command = sys::wideArg(c, 1);
    if (hasWord(command, u"wait") || hasWord(command, u"notify"))
        return c.fail(kErrWaitNotify);
    wchar_t answer[1024] = {};
    const MCIERROR error = sys::mciSend(sys::wide(command), answer, 1023);
    if (error)
        return mediaFailed(c, error);
    return sys::returnNarrow(c, sys::fromWide(answer));
}

// Plays a file through the media device `type` under `alias`; with kPlayAndWait waits (pumping)
// until it has played. One file per alias: a file still playing there is stopped first.
bool playFile(Call& c, const std::u16string& file, const char16_t* type, const char16_t* alias) {
    const int32_t mode = c.integer(2);
    if (mode != kPlayAndWait && mode != kPlayAndGoOn)
        return c.fail(text::kErrFlags);
    const std::u16string name(alias);
    sys::mciSend(sys::wide(u"close " + name), nullptr, 0);
    MCIERROR error = sys::mciSend(
        sys::wide(u"open \"" + file + u"\" type " + type + u" alias " + name), nullptr, 0);
    if (!error)
        error = sys::mciSend(sys::wide(u"play " + name), nullptr, 0);
    if (error) {
        sys::mciSend(sys::wide(u"close " + name), nullptr, 0);
        return mediaFailed(c, error);
    }
    if (mode == kPlayAndWait) {
        const std::u16string status = u"status " + name + u" mode";
        sys::pollUntil(c.bds, -1, [&] {
            wchar_t state[64] = {};
            return sys::mciSend(sys::wide(status), state, 63) != 0 ||
                   wcscmp(state, L"playing") != 0;
        });
        sys::mciSend(sys::wide(u"close " + name), nullptr, 0);
    }
    return c.returnInt(1);
}

std::u16string existingFile(const Call& c) {
    const std::u16string name = sys::wideArg(c, 1);
    wchar_t full[MAX_PATH + 1];
    const DWORD n = GetFullPathNameW(sys::wide(name), MAX_PATH + 1, full, nullptr);
    if (name.empty() || n == 0 || n > MAX_PATH ||
        GetFileAttributesW(full) == INVALID_FILE_ATTRIBUTES)
        return std::u16string();
    return sys::fromWide(full);
}

// PlayMidi(file, mode): plays a MIDI file; mode 0 waits until it has played, 1 goes on at once.
bool playMidi(Call& c) {
    const std::u16string file = existingFile(c);
    if (file.empty())
        return c.fail(kErrOpen);
    return playFile(c, file, u"sequencer", u"kexmidi");
}

// The wave file that the current sound scheme gives an event ("" when it gives none).
std::u16string schemeFile(const std::u16string& event) {
    if (event.empty() || event.find(u'\\') != std::u16string::npos)
        return std::u16string();
    const std::u16string key = u"AppEvents\\Schemes\\Apps\\.Default\\" + event + u"\\.Current";
    wchar_t path[MAX_PATH + 1] = {};
    DWORD bytes = sizeof path - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, sys::wide(key), nullptr,
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr, path,
                     &bytes) != ERROR_SUCCESS ||
        !path[0] || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return std::u16string();
    return sys::fromWide(path);
}

// PlayWaveForm(sound, mode): plays a wave file, or a sound of the system's sound scheme named
// by its event ("SystemAsterisk", "SystemExclamation", "StartProgram"...); mode 0 waits until
// it has played, 1 goes on at once. A scheme's sound plays from its file where the scheme
// names one, so that waiting for it pumps like every other wait.
bool playWaveForm(Call& c) {
    std::u16string file = existingFile(c);
    const std::u16string event = sys::wideArg(c, 1);
    if (file.empty())
        file = schemeFile(event);
    if (!file.empty())
        return playFile(c, file, u"waveaudio", u"kexwave");
    const int32_t mode = c.integer(2);
    if (mode != kPlayAndWait && mode != kPlayAndGoOn)
        return c.fail(text::kErrFlags);
    const DWORD how = SND_ALIAS | SND_NODEFAULT | (mode == kPlayAndWait ? SND_SYNC : SND_ASYNC);
    if (event.empty() || !sys::playSound(sys::wide(event), how))
        return c.fail(kErrSound);
    return c.returnInt(1);
}

// Sounds(mode): 1 the interpreter plays its own sounds (starting programs, error boxes), 0 it
// does not, -1 only asks. Returns the previous setting.
bool sounds(Call& c) {
    const int32_t mode = c.integer(1);
    if (mode < -1 || mode > 1)
        return c.fail(text::kErrRequest);
    const int32_t previous = c.bds->sounds ? 1 : 0;
    if (mode >= 0)
        c.bds->sounds = mode;
    return c.returnInt(previous);
}

// The master volume of the default output device, 0 to 100; false when there is no device.
bool masterVolume(int32_t set, int32_t* previous) {
    ComScope com;
    ComPtr<IMMDeviceEnumerator> devices;
    ComPtr<IMMDevice> speakers;
    ComPtr<IAudioEndpointVolume> volume;
    float level = 0;
    if (SUCCEEDED(sys::coCreateInstance(CLSID_MMDeviceEnumerator, IID_IMMDeviceEnumerator,
                                        devices.outVoid())) &&
        SUCCEEDED(devices->GetDefaultAudioEndpoint(eRender, eConsole, speakers.out())) &&
        SUCCEEDED(speakers->Activate(IID_IAudioEndpointVolume, CLSCTX_INPROC_SERVER, nullptr,
                                     volume.outVoid())) &&
        SUCCEEDED(volume->GetMasterVolumeLevelScalar(&level))) {
        *previous = static_cast<int32_t>(std::lround(level * 100.0f));
        return set < 0 || SUCCEEDED(volume->SetMasterVolumeLevelScalar(
                              static_cast<float>(set) / 100.0f, nullptr));
    }
    // Systems before the audio endpoints: the wave output's volume, left channel.
    DWORD both = 0;
    if (sys::waveOutVolume(&both) != MMSYSERR_NOERROR)
        return false;
    *previous = static_cast<int32_t>(std::lround(LOWORD(both) * 100.0 / 0xFFFF));
    if (set < 0)
        return true;
    const DWORD channel = static_cast<DWORD>(std::lround(set * 0xFFFF / 100.0));
    return sys::setWaveOutVolume(channel | (channel << 16)) == MMSYSERR_NOERROR;
}

// SoundVolume(level): sets the master volume of the sound output (0 to 100), or only asks
// with -1. Returns the previous level.
bool soundVolume(Call& c) {
    const int32_t level = c.integer(1);
    if (level < -1 || level > 100)
        return c.fail(text::kErrRequest);
    int32_t previous = 0;
    if (!masterVolume(level, &previous))
        return c.fail(kErrSound);
    return c.returnInt(previous);
}

} // namespace

const Entry soundsBuiltins[] = {
    {core::kwPlayMedia, guarded<playMedia>},
    {core::kwPlayMidi, guarded<playMidi>},
    {core::kwPlayWaveForm, guarded<playWaveForm>},
    {core::kwSoundVolume, guarded<soundVolume>},
    {core::kwSounds, guarded<sounds>},
};
const std::size_t soundsBuiltinCount = sizeof soundsBuiltins / sizeof soundsBuiltins[0];

} // namespace kex::builtins
