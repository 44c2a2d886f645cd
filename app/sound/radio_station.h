// One radio station: a folder of music files under the Sounds folder's "Stations",
// played through a filter graph of its own. The sound system owns the stations and runs
// the radio (see the radio operations of SoundSystem).
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
#include "platform/win32/win32_types.h"

struct IGraphBuilder;
struct IMediaControl;
struct IMediaEvent;

// Length of a song path, in 16-bit wide characters with the terminator.
constexpr int kRadioSongPathLength = 1024;
// Song lists stop here: song indices and counts are kept in 8 bits.
constexpr int kRadioMaxSongs = 255;

class RadioStation {
public:
    int16_t currentSong = 0;         // index into songs
    IGraphBuilder* graph = nullptr;  // null until the station is started
    IMediaControl* control = nullptr;
    IMediaEvent* event = nullptr;
    PointerArray<WCHAR*> songs{6};  // full paths, each a buffer of kRadioSongPathLength
    char name[32] = {0};            // upper-case folder name with its frequency suffix

    RadioStation() = default;
    ~RadioStation();
    RadioStation(const RadioStation&) = delete;
    RadioStation& operator=(const RadioStation&) = delete;

    // Releases control, event and graph (each set to null).
    void ReleaseGraph();
    // Appends a copy of the path. Returns 1, or 0 when the list is full.
    int AddSong(const WCHAR* path);
    // Song count as the radio counts it (8 bits).
    uint8_t SongCount() const { return static_cast<uint8_t>(songs.count); }
};

// Name of the station for a folder: upper case, with the suffix of the first known call
// sign it contains (" 99.5" for WMTL and so on), cut to fit 31 characters.
void RadioStationName(const char* folder, char* name);
// Whether the folder's songs are the numbered "song%i.qsm" files.
int RadioStationHasNumberedSongs(const char* name);
// Builds a 16-bit wide path from UTF-8 text, cut to kRadioSongPathLength - 1 characters.
void RadioWidePath(const char* text, WCHAR* wide);
