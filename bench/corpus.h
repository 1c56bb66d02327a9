// The benchmarks' corpus: a deterministic collection of tracks, the same on every machine and in
// every run, made either as a catalogue in memory or as MP3 files on disk with ID3v1 tags.
//
// Its default shape is a large personal collection: one artist per ~10 tracks, one album per ~12,
// 40 genres. Names repeat across the collection as real ones do: some artists play in several
// genres, every ninth album is a compilation of several artists, a few names differ from others
// only in letter case, and some are Cyrillic (Windows-1251 bytes).
//
// On disk the files stand in one of two layouts: two levels (a folder per hundred albums, then a
// folder per album), or three as collections are kept (genre / artist / album). The second is
// deeper and wider at its middle level, so that a scan must list far ahead of its walk to keep
// as many requests in flight.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "CT/catalog/tag_list.h"
#include "CT/tags/genre_names.h"

namespace bench {

// The number an environment variable gives, or `fallback` where it is unset or empty.
inline long EnvNumber(const char* name, long fallback) {
  const char* env = std::getenv(name);
  return env != nullptr && *env != '\0' ? std::atol(env) : fallback;
}

// Where a file of the corpus stands below its root.
enum class CorpusLayout {
  kTwoLevel,    // d<album / 100>/album<album>/<track> <title>.mp3
  kThreeLevel,  // <genre>/<album artist>/<album>/<track> <title>.mp3 ("Various Artists": a
                // compilation)
};

struct CorpusShape {
  int32_t tracks = 100000;
  CorpusLayout layout = CorpusLayout::kTwoLevel;
  int32_t artists = 0;  // 0: one per 10 tracks
  int32_t albums = 0;   // 0: one per 12 tracks
  int32_t genres = 40;  // at most 148, the genre names of the tag

  int32_t ArtistCount() const { return artists > 0 ? artists : (tracks + 9) / 10; }
  int32_t AlbumCount() const { return albums > 0 ? albums : (tracks + 11) / 12; }
};

struct CorpusTrack {
  std::string path, title, artist, album, comment;
  int32_t genre = 0;  // the tag's genre byte
  int32_t year = -1, track = -1;
};

// A small mixing function, so that the corpus needs no random engine and any track can be made
// on its own.
inline uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

inline std::string ArtistName(int32_t a) {
  // Every 50th artist is Cyrillic ("Группа N" in Windows-1251), every 97th differs from the one
  // before it only in case.
  if (a % 50 == 7) return "\xC3\xF0\xF3\xEF\xEF\xE0 " + std::to_string(a);
  if (a % 97 == 1) return "the artist " + std::to_string(a - 1);
  return "The Artist " + std::to_string(a);
}

// Track i of the corpus. Tracks stand in album order: album k holds a run of consecutive
// tracks, so the folders of a scanned corpus hold one album each.
inline CorpusTrack MakeTrack(const CorpusShape& shape, int32_t i) {
  const int32_t albums = shape.AlbumCount();
  const int32_t artists = shape.ArtistCount();
  const int64_t album = static_cast<int64_t>(i) * albums / shape.tracks;
  const int32_t album_artist = static_cast<int32_t>(album * artists / albums);
  CorpusTrack t;
  int32_t artist = album_artist;
  if (album % 9 == 4) artist = static_cast<int32_t>(Mix(static_cast<uint32_t>(i)) % artists);
  t.artist = ArtistName(artist);
  t.album = album % 40 == 13 ? "Greatest Hits" : "Album " + std::to_string(album);
  if (album % 71 == 5) t.album = "\xC0\xEB\xFC\xE1\xEE\xEC " + std::to_string(album);
  // Most artists stay in their genre; every fifth track of some wanders into another one.
  uint32_t g = Mix(static_cast<uint32_t>(artist) * 2654435761U);
  if (artist % 3 == 0 && i % 5 == 0) g = Mix(static_cast<uint32_t>(i) + 17U);
  t.genre = static_cast<int32_t>(g % static_cast<uint32_t>(shape.genres));
  t.title = "Song number " + std::to_string(i);
  t.comment = i % 4 == 0 ? "ripped from CD" : "";
  t.year = 1960 + static_cast<int32_t>(album % 60);
  t.track = 1 + i % 12;
  const std::string file = std::to_string(t.track) + " " + t.title + ".mp3";
  if (shape.layout == CorpusLayout::kTwoLevel) {
    t.path = "d" + std::to_string(album / 100) + "/album" + std::to_string(album) + "/" + file;
    return t;
  }
  // An album's folder stands in the genre of its artist, and a compilation's under "Various
  // Artists" of that genre; names are made safe as folder names.
  const uint32_t home =
      Mix(static_cast<uint32_t>(album_artist) * 2654435761U) % static_cast<uint32_t>(shape.genres);
  auto folder_name = [](std::string name) {
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
  };
  const std::string album_folder =
      album % 9 == 4 ? "Various Artists" : folder_name(ArtistName(album_artist));
  t.path = folder_name(std::string(ct::GenreNames[home])) + "/" + album_folder + "/" +
           folder_name(t.album) + " (" + std::to_string(album) + ")/" + file;
  return t;
}

// The layout that MP3SHELF_BENCH_LAYOUT names: 3 for three levels, else two.
inline CorpusLayout EnvLayout() {
  return EnvNumber("MP3SHELF_BENCH_LAYOUT", 2) == 3 ? CorpusLayout::kThreeLevel
                                                    : CorpusLayout::kTwoLevel;
}

// Where the file corpus of `shape` is kept unless MP3SHELF_BENCH_CORPUS says otherwise.
inline std::string DefaultCorpusRoot(const CorpusShape& shape) {
  return (shape.layout == CorpusLayout::kTwoLevel ? "/tmp/mp3shelf-corpus-"
                                                  : "/tmp/mp3shelf-corpus3-") +
         std::to_string(shape.tracks);
}

// Starts `list` anew and appends the corpus to it as an open would, numbering from
// RecordCounter; paths are made absolute below `root`.
inline void FillCatalog(ct::TagList& list, const CorpusShape& shape,
                        const std::string& root = "/music") {
  ct::InitTagList(list);
  for (int32_t i = 0; i < shape.tracks; ++i) {
    const CorpusTrack t = MakeTrack(shape, i);
    ct::AppendFields(list, root + "/" + t.path, t.title, t.artist, t.album, t.comment,
                     ct::GenreNames[t.genre], t.track, t.year);
  }
}

// The 128 bytes of the track's ID3v1 tag.
inline std::string TagBytes(const CorpusTrack& t) {
  char tag[128] = {};
  std::memcpy(tag, "TAG", 3);
  std::memcpy(tag + 3, t.title.data(), std::min<size_t>(30, t.title.size()));
  std::memcpy(tag + 33, t.artist.data(), std::min<size_t>(30, t.artist.size()));
  std::memcpy(tag + 63, t.album.data(), std::min<size_t>(30, t.album.size()));
  std::snprintf(tag + 93, 5, "%04d", t.year);
  std::memcpy(tag + 97, t.comment.data(), std::min<size_t>(28, t.comment.size()));
  tag[126] = static_cast<char>(t.track);
  tag[127] = static_cast<char>(t.genre);
  return std::string(tag, 128);
}

// Writes the corpus as files below `root`, each 128 bytes of audio then its tag, unless a
// complete one is already there (a marker file says so). Returns false when it cannot.
inline bool WriteFileCorpus(const std::string& root, const CorpusShape& shape) {
  namespace fs = std::filesystem;
  const std::string marker = root + "/.corpus-" + std::to_string(shape.tracks) +
                             (shape.layout == CorpusLayout::kTwoLevel ? "-v2" : "-three-v1");
  if (fs::exists(marker)) return true;
  std::fprintf(stderr, "writing the corpus of %d files under %s ...\n", shape.tracks,
               root.c_str());
  std::error_code ec;
  fs::remove_all(root, ec);
  const std::string audio(128, '\xFF');
  std::string made_dir;
  for (int32_t i = 0; i < shape.tracks; ++i) {
    const CorpusTrack t = MakeTrack(shape, i);
    const std::string path = root + "/" + t.path;
    const std::string dir = path.substr(0, path.rfind('/'));
    if (dir != made_dir) {
      fs::create_directories(dir, ec);
      if (ec) return false;
      made_dir = dir;
    }
    const std::string bytes = audio + TagBytes(t);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (!ok) return false;
  }
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace bench
