/*
 * Plays folders of music as radio stations through DirectShow filter graphs. SetupRadio scans the
 * Stations folder, tries songs in a shared test graph and keeps the paths that render;
 * StartStation then picks a random song, and PollRadio moves on when the graph reports the end. A
 * song change discards the station's graph and builds a new one, so interface pointers must be
 * read again from the station afterwards. The radioPlaying flag gates polling and skipping, while
 * startPending makes the next start or resume adopt pendingStation. SetupRadio has to come first
 * because it initializes COM and fills the station list.
 */
#include "app/sound/radio_station.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/log.h"
#include "app/manager.h"
#include "app/sound/sound_system.h"
#include "app/sound/sound_system_local.h"
#include "platform/crt/crt.h"
#include "platform/dshow/dshow.h"
#include "platform/soundlib/soundlib.h"
#include "platform/win32/win32.h"

namespace {

// Ties a call sign to the text added to the station name and to the song layout: nonzero numbered
// selects the song%i.qsm probing in SetupRadio, zero the directory listing.
struct CallSign {
    const char* sign;
    const char* suffix;
    int numbered;
};

// Tested in this order; the first that the name contains gives the suffix.
const CallSign kCallSigns[] = {
    {"WMTL", " 99.5", 1}, {"WURP", " 99.9", 1}, {"WZOO", " 101.7", 1},
    {"WBEZ", " 90.3", 1}, {"WPIG", " 870", 1},  {"WSES", " 1812", 0},
};

// The search is case-sensitive, so the name must already be upper case. The result points into the
// static table and must not be freed.
const CallSign* FindCallSign(const char* upperName) {
    for (const CallSign& c : kCallSigns)
        if (std::strstr(upperName, c.sign)) return &c;
    return nullptr;
}

// Creates a graph with its control and event interfaces; on a failure logs the line
// (with the station's name when one is given) and leaves all three null.
int CreateGraph(IGraphBuilder** graph, IMediaControl** control, IMediaEvent** event, const char* name) {
    char suffix[40] = "";
    if (name) std::snprintf(suffix, sizeof(suffix), " %s", name);
    *graph = nullptr;
    *control = nullptr;
    *event = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(graph)))) {
        *graph = nullptr;
        LogError("Could not set radio station Graph%s", suffix);
        return 0;
    }
    if (FAILED((*graph)->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control)))) {
        *control = nullptr;
        (*graph)->Release();
        *graph = nullptr;
        LogError("  Could not set radio station Control%s", suffix);
        return 0;
    }
    if (FAILED((*graph)->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(event)))) {
        *event = nullptr;
        (*control)->Release();
        *control = nullptr;
        (*graph)->Release();
        *graph = nullptr;
        LogError("  Could not set radio station event%s", suffix);
        return 0;
    }
    return 1;
}

// Accepts null interfaces and nulls the pointers afterwards, so a repeated call does nothing.
// CreateGraph overwrites its outputs without releasing them, which is why rebuilds come through
// here first.
void ReleaseInterfaces(IGraphBuilder** graph, IMediaControl** control, IMediaEvent** event) {
    if (*control) (*control)->Release();
    if (*event) (*event)->Release();
    if (*graph) (*graph)->Release();
    *control = nullptr;
    *event = nullptr;
    *graph = nullptr;
}

}  // namespace

RadioStation::~RadioStation() {
    ReleaseGraph();
    for (int i = 0; i < songs.count; ++i)
        delete[] songs.data[i];
    songs.Free();
}

void RadioStation::ReleaseGraph() { ReleaseInterfaces(&graph, &control, &event); }

// Copies the path, cutting it at 1023 characters. The limit of 255 songs keeps SongCount from
// wrapping: a 256th song would make its 8-bit count read 0.
int RadioStation::AddSong(const WCHAR* path) {
    if (songs.count >= kRadioMaxSongs) return 0;
    WCHAR* copy = new WCHAR[kRadioSongPathLength];
    int i = 0;
    for (; i < kRadioSongPathLength - 1 && path[i]; ++i)
        copy[i] = path[i];
    copy[i] = 0;
    // The list takes over the buffer only when Add succeeds; after that the destructor frees it
    // with delete[].
    if (!songs.Add(&copy)) {
        delete[] copy;
        return 0;
    }
    return 1;
}

// The name buffer must hold 32 bytes. The call sign is looked up after upper-casing, so "wzoo"
// becomes "WZOO 101.7".
void RadioStationName(const char* folder, char* name) {
    char upper[32];
    std::snprintf(upper, sizeof(upper), "%s", folder);
    for (char* c = upper; *c; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    const CallSign* sign = FindCallSign(upper);
    const char* suffix = sign ? sign->suffix : "";
    // The suffix always fits: the folder part is cut instead.
    int room = 31 - static_cast<int>(std::strlen(suffix));
    // The precision limits the folder part: " 101.7" takes 6 of the 31 characters, leaving room
    // for 25 from the folder.
    std::snprintf(name, 32, "%.*s%s", room, upper, suffix);
}

int RadioStationHasNumberedSongs(const char* name) {
    const CallSign* sign = FindCallSign(name);
    return sign && sign->numbered;
}

// The output buffer must hold kRadioSongPathLength characters. The loop stops at length - 2, so a
// pair begun at index 1021 fills 1021 and 1022 and leaves 1023 for the terminator.
void RadioWidePath(const char* text, WCHAR* wide) {
    int n = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    while (*s && n < kRadioSongPathLength - 2) {
        uint32_t c = *s++;
        // The lead byte tells how many continuation bytes follow, and the mask keeps its payload
        // bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 of them. For C3 A9, c starts as 3 and becomes 3
        // << 6 | 0x29 = 0xE9.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) c &= 0x3F >> extra;
        // Stops at the first byte that is not a continuation, the terminator included, so a
        // sequence cut short cannot read past the end of the text.
        for (; extra > 0 && (*s & 0xC0) == 0x80; --extra)
            c = c << 6 | (*s++ & 0x3F);
        // Values beyond 16 bits become a surrogate pair: 0x1F3B5 less 0x10000 is 0xF3B5, which
        // gives 0xD83C and 0xDFB5.
        if (c >= 0x10000) {
            c -= 0x10000;
            wide[n++] = static_cast<WCHAR>(0xD800 + (c >> 10));
            wide[n++] = static_cast<WCHAR>(0xDC00 + (c & 0x3FF));
        } else {
            wide[n++] = static_cast<WCHAR>(c);
        }
    }
    wide[n] = 0;
}

void SoundSystem::SetupRadio() {
    // COM has to be initialized before CreateGraph can create a filter graph. A failure is logged
    // and the setup goes on.
    if (FAILED(CoInitialize(nullptr))) LogError("Could not initialize radio station player");
    CreateGraph(&testGraph, &testControl, &testEvent, nullptr);

    char pattern[600];
    std::snprintf(pattern, sizeof(pattern), "%s\\Stations\\*", SoundsFolder());
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) {
        Log("Soundsystem:Could not create radio station at %s", pattern);
        radioPlaying = 0;
        return;
    }
    WCHAR* wide = new WCHAR[kRadioSongPathLength];
    do {
        // Skips "." and "..", and with them other entries with a dot in the name, such as files
        // with an extension. The continue still evaluates the loop condition, so the search moves
        // on.
        if (std::strchr(found.cFileName, '.')) continue;
        RadioStation* station = new RadioStation();
        stations.Add(&station);
        RadioStationName(found.cFileName, station->name);
        // A trial run: a failure is logged under the station's name, and a graph that could be
        // made is released at once. StartStation builds the one that plays.
        if (CreateGraph(&station->graph, &station->control, &station->event, station->name)) station->ReleaseGraph();

        char path[1200];
        if (RadioStationHasNumberedSongs(station->name)) {
            // Numbering starts at song0 and must have no gaps, because the first number that does
            // not render ends the list.
            for (int i = 0; i < kRadioMaxSongs; ++i) {
                std::snprintf(path, sizeof(path), "%s\\Stations\\%s\\song%i.qsm", SoundsFolder(), found.cFileName, i);
                RadioWidePath(path, wide);
                // RenderFile adds filters to the graph it is called on, so each candidate gets an
                // empty one.
                RebuildTestGraph();
                if (!testGraph || FAILED(testGraph->RenderFile(wide, nullptr))) break;
                station->AddSong(wide);
            }
        } else {
            char songPattern[1200];
            std::snprintf(songPattern, sizeof(songPattern), "%s\\Stations\\%s\\*.*", SoundsFolder(), found.cFileName);
            WIN32_FIND_DATAA song;
            HANDLE songs = FindFirstFileA(songPattern, &song);
            if (songs != INVALID_HANDLE_VALUE) {
                do {
                    if (!std::strcmp(song.cFileName, ".") || !std::strcmp(song.cFileName, "..")) continue;
                    RebuildTestGraph();
                    std::snprintf(path, sizeof(path), "%s\\Stations\\%s\\%s", SoundsFolder(), found.cFileName,
                                  song.cFileName);
                    RadioWidePath(path, wide);
                    // The first file that cannot be played ends the list.
                    if (!testGraph || FAILED(testGraph->RenderFile(wide, nullptr))) break;
                    if (!station->AddSong(wide)) break;
                } while (FindNextFileA(songs, &song));
                FindClose(songs);
            }
        }
    } while (FindNextFileA(find, &found));
    FindClose(find);
    delete[] wide;
    radioPlaying = 0;
}

// Must run before CoUninitialize, since deleting a station releases its COM interfaces.
void SoundSystem::TeardownRadio() {
    while (stations.count > 0) {
        RadioStation* station = stations.TakeAt(0);
        delete station;
    }
    stations.Free();
    ReleaseInterfaces(&testGraph, &testControl, &testEvent);
}

// The range check also covers an empty list, where index 0 is already out of range; callers have
// to handle null.
RadioStation* SoundSystem::CurrentStation() {
    if (currentStation < 0 || currentStation >= stations.count) return nullptr;
    return stations.data[currentStation];
}

// After a failure the station's graph, control and event are all null; after success all three are
// set. Callers therefore test one of them and use the others.
int SoundSystem::RebuildStationGraph() {
    RadioStation* station = CurrentStation();
    if (!station) return 0;
    station->ReleaseGraph();
    return CreateGraph(&station->graph, &station->control, &station->event, station->name);
}

int SoundSystem::RebuildTestGraph() {
    ReleaseInterfaces(&testGraph, &testControl, &testEvent);
    return CreateGraph(&testGraph, &testControl, &testEvent, nullptr);
}

// Renders the station's current song in its (fresh) graph, runs it and sets the volume.
int SoundSystem::PlayStationSong(RadioStation* station) {
    station->graph->RenderFile(station->songs.data[station->currentSong], nullptr);
    station->control->Run();
    // The volume belongs to the graph, so a newly built one has to be given the music volume
    // again.
    SetStationVolume();
    return 1;
}

int SoundSystem::StartStation() {
    if (!soundsOn) return 0;
    // A pending choice is adopted once; later starts stay on currentStation.
    if (startPending) {
        currentStation = pendingStation;
        startPending = 0;
    }
    RadioStation* station = CurrentStation();
    if (!station || station->SongCount() == 0) {
        radioPlaying = 0;
        return 0;
    }
    if (station->control) station->control->Stop();
    if (!RebuildStationGraph()) {
        radioPlaying = 0;
        return 0;
    }
    // The empty-station check above keeps the divisor from being zero.
    station->currentSong = static_cast<int16_t>(crt_rand() % station->SongCount());
    PlayStationSong(station);
    radioPlaying = 1;
    return 1;
}

// Moves the current station on to its next song, wrapping after the last.
static int AdvanceSong(SoundSystem* system, RadioStation* station) {
    // With 12 songs, index 11 gives 12 and wraps to 0.
    int next = station->currentSong + 1;
    if (next >= station->SongCount()) next = 0;
    station->currentSong = static_cast<int16_t>(next);
    station->control->Stop();
    // The old graph is gone even if no new one could be made, so the radio is marked as not
    // playing.
    if (!system->RebuildStationGraph()) {
        system->radioPlaying = 0;
        return 0;
    }
    station->graph->RenderFile(station->songs.data[station->currentSong], nullptr);
    station->control->Run();
    system->SetStationVolume();
    return 1;
}

int SoundSystem::NextSong() {
    if (!radioPlaying) return 1;
    RadioStation* station = CurrentStation();
    if (!station || !station->event) return 0;
    if (station->SongCount() == 0) return 1;
    return AdvanceSong(this, station);
}

int SoundSystem::PrepareRadio() {
    StartStation();
    // The limit is drawn again before each pass, so the number of skips varies from 0 to at most
    // 7.
    for (int count = 0; count < crt_rand() % 8; ++count)
        NextSong();
    // Leaves the chosen song paused in its graph, so that ResumeRadio can run it without a new
    // start.
    PauseRadio();
    return 1;
}

// Applies musicVolume to the current station's graph. DirectShow takes hundredths of a decibel
// from -10000, silence, to 0, full volume.
int SoundSystem::SetStationVolume() {
    RadioStation* station = CurrentStation();
    if (!station || !station->graph) return 0;
    IBasicAudio* audio = nullptr;
    if (FAILED(station->graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio))) || !audio) {
        Log(" couldn't pull audio info");
        return 0;
    }
    LONG volume = -10000;
    if (musicVolume > 0.055f) {
        // With stationScale 1, musicVolume 1 gives a level of about -9999.9996, cut to -9999, and
        // a volume of -1; 0.5 gives -9166 and -834. At 0.055 or below the volume stays at silence.
        double level = (static_cast<double>(stationScale * musicVolume) + 5.0) * -1666.6666;
        volume = -10000 - static_cast<LONG>(level);
    }
    audio->put_Volume(volume);
    audio->Release();
    return 1;
}

// Clearing radioPlaying also keeps PollRadio and NextSong from changing songs while paused.
int SoundSystem::PauseRadio() {
    RadioStation* station = CurrentStation();
    if (station && station->graph && station->SongCount() > 0) station->control->Pause();
    radioPlaying = 0;
    return 1;
}

int SoundSystem::ResumeRadio() {
    if (!soundsOn) return 0;
    RadioStation* station = CurrentStation();
    // With no station at all (music off, no folders) the radio stays silent.
    if (!station && !startPending) return 0;
    // Testing startPending first keeps a null station from being read. A station that already has
    // a graph continues its song instead of drawing a new one.
    if (startPending || !station->graph) {
        StartStation();
        return 1;
    }
    if (station->SongCount() > 0) station->control->Run();
    radioPlaying = 1;
    return 1;
}

int SoundSystem::PollRadio() {
    if (!radioPlaying) return 0;
    RadioStation* station = CurrentStation();
    if (!station || !station->event) return 0;
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // The timeout of 0 makes GetEvent return at once, so a poll takes at most one event from the
    // queue and does not hold up the frame.
    HRESULT hr = station->event->GetEvent(&code, &param1, &param2, 0);
    // The parameters are not used: free them before the graph may be rebuilt.
    station->event->FreeEventParams(code, param1, param2);
    if (SUCCEEDED(hr) && code == EC_COMPLETE && station->SongCount() > 0) return AdvanceSong(this, station);
    return 1;
}

int SoundSystem::StopMusic() {
    for (int i = 0; i < sounds.count; ++i) {
        SoundRecord* record = sounds.data[i];
        if (record && record->category == SOUND_CATEGORY_SONG) {
            SMAnimSetPlayState(record->handle, SMANIM_STATE_STOP);
            record->paused = 0;
        }
    }
    if (testControl) testControl->Stop();
    ReleaseInterfaces(&testGraph, &testControl, &testEvent);
    // Stations are paused, not released: they keep their graphs and their place in the song.
    for (int i = 0; i < stations.count; ++i)
        if (stations.data[i] && stations.data[i]->control) stations.data[i]->control->Pause();
    return 1;
}
