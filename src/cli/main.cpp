// mp3shelf-cli: the window's commands without the window, for scripts and tests.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "CT/catalog/tag_list.h"
#include "CT/error.h"
#include "CT/scan/scan_folder.h"
#include "CT/text.h"
#include "cli/commands.h"
#include "cli/text_adapters.h"
#include "platform/large_blocks.h"
#include "platform/posix_machine.h"

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  mp3shelf-cli list     (--scan FOLDER | --open INDEXFILE)\n"
    "  mp3shelf-cli save     --scan FOLDER BASENAME\n"
    "  mp3shelf-cli tree     (--scan FOLDER | --open INDEXFILE)\n"
    "  mp3shelf-cli fields   INDEXFILE\n"
    "  mp3shelf-cli playlist (--scan FOLDER | --open INDEXFILE) [--node TEXT]... OUTFILE\n"
    "  mp3shelf-cli find     (--scan FOLDER | --open INDEXFILE) QUERY...\n"
    "  mp3shelf-cli playlist (--scan FOLDER | --open INDEXFILE) --find QUERY OUTFILE\n"
    "options of every command:\n"
    "  --id3v2          a file without an ID3v1 tag is read by its ID3v2 tag\n"
    "  --codepage NAME  the code page of the tag texts: cp1251 (the default), koi8-r, cp1252,\n"
    "                   latin1 or utf-8\n"
    "the query of find and --find (several QUERY arguments are one query):\n"
    "  kino live        tracks that hold both words, each in the title, artist, album,\n"
    "                   genre, comment or file name, as part of a word; letter case,\n"
    "                   \"ё\"/\"е\" and Latin diacritics aside; \"rbyj\" (typed in the other\n"
    "                   keyboard layout) and \"kino\" (Latin for Russian) find \"Кино\" too\n"
    "  \"kino live\"      the phrase\n"
    "  -live            tracks without the word\n"
    "  artist:kino      in one field: artist/артист, album/альбом, title/название,\n"
    "                   genre/жанр, comment/комментарий, path/путь (the whole path)\n"
    "  year:1990-1999   year/год: 1990, 1990-1999, 1990-, -1999\n"
    "  (blanks)         every track\n"
    "environment:\n"
    "  MP3SHELF_SCAN_THREADS=N  files a scan reads at once (1: one after another; 0 or unset:\n"
    "                           chosen for the folder and the CPUs)\n";

struct UsageError {};

struct Args {
  std::string command;
  std::string scan, open;
  std::vector<std::string> nodes;
  std::string find;
  bool find_given = false;
  std::vector<std::string> rest;
  bool id3v2 = false;
  bool codepage_given = false;
  ct::CodePage codepage = ct::CodePage::kCp1251;
};

// Whether the file argument `name` names no file: empty, or a folder with nothing after its
// last "/" (the database's seven names would then be its suffixes alone).
bool NoFileName(const std::string& name) { return name.empty() || name.back() == '/'; }

Args Parse(int argc, char** argv) {
  Args a;
  if (argc < 2) throw UsageError{};
  a.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError{};
      return argv[++i];
    };
    if (arg == "--scan" && a.scan.empty() && a.open.empty()) {
      a.scan = value();
    } else if (arg == "--open" && a.scan.empty() && a.open.empty()) {
      a.open = value();
    } else if (arg == "--node") {
      a.nodes.push_back(value());
    } else if (arg == "--find" && !a.find_given && a.command == "playlist") {
      a.find = value();
      a.find_given = true;
    } else if (arg == "--id3v2" && !a.id3v2) {
      a.id3v2 = true;
    } else if (arg == "--codepage" && !a.codepage_given) {
      if (!ct::CodePageOfName(value(), a.codepage)) throw UsageError{};
      a.codepage_given = true;
    } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      throw UsageError{};
    } else {
      a.rest.emplace_back(arg);
    }
  }
  const bool one_source = a.scan.empty() != a.open.empty();
  if (!a.open.empty() && NoFileName(a.open)) throw UsageError{};
  if (a.command == "list" || a.command == "tree") {
    if (!one_source || !a.rest.empty() || !a.nodes.empty()) throw UsageError{};
  } else if (a.command == "save") {
    // An empty BASENAME is no name at all: the window's dialog would save nothing either.
    if (a.scan.empty() || !a.open.empty() || a.rest.size() != 1 || NoFileName(a.rest[0]) ||
        !a.nodes.empty()) {
      throw UsageError{};
    }
  } else if (a.command == "fields") {
    if (!a.scan.empty() || !a.open.empty() || a.rest.size() != 1 || NoFileName(a.rest[0]) ||
        !a.nodes.empty()) {
      throw UsageError{};
    }
  } else if (a.command == "playlist") {
    if (!one_source || a.rest.size() != 1 || NoFileName(a.rest[0]) ||
        (a.find_given && !a.nodes.empty())) {
      throw UsageError{};
    }
  } else if (a.command == "find") {
    if (!one_source || a.rest.empty() || !a.nodes.empty()) throw UsageError{};
  } else {
    throw UsageError{};
  }
  return a;
}

// The scan's thread count from MP3SHELF_SCAN_THREADS: a whole number from 0 up, or unset.
bool ReadScanThreads() {
  const char* env = std::getenv("MP3SHELF_SCAN_THREADS");
  if (env == nullptr || *env == '\0') return true;
  int threads = 0;
  const char* end = env + std::strlen(env);
  const auto [at, error] = std::from_chars(env, end, threads);
  if (error != std::errc() || at != end || threads < 0) return false;
  ct::DefaultScanOptions.threads = threads;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Output into a pipe whose reader has quit (`| head`) ends with "Cannot write standard
  // output", and a playlist write with its message, rather than with a silent death.
  platform::IgnoreBrokenPipes();
  // The catalogue's blocks of records and texts in huge pages where the kernel gives them.
  std::pmr::set_default_resource(platform::LargeBlockMemory());
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Args args;
  try {
    args = Parse(argc, argv);
    if (!ReadScanThreads()) throw UsageError{};
  } catch (const UsageError&) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  ct::DefaultScanOptions.read_id3v2 = args.id3v2;
  ct::TagCodePage = args.codepage;
  mp3shelf::Cli cli;
  try {
    if (!args.scan.empty()) cli.Scan(args.scan);
    if (!args.open.empty()) {
      if (args.command == "tree") {
        cli.Open(args.open);
      } else {
        cli.OpenCatalog(args.open);
      }
    }
    if (args.command == "list") {
      cli.PrintCatalog(std::cout);
    } else if (args.command == "find") {
      std::string query;
      for (const std::string& word : args.rest) query += (query.empty() ? "" : " ") + word;
      cli.PrintFound(query, std::cout);
    } else if (args.command == "save") {
      // A database made from a scan that missed files would pass for the whole folder.
      if (!cli.unread_files().empty()) throw ct::Error(cli.unread_files());
      cli.Save(args.rest[0]);
    } else if (args.command == "tree") {
      if (!args.scan.empty()) cli.BuildTrees();
      cli.PrintTree(std::cout);
    } else if (args.command == "fields") {
      cli.OpenWithFields(args.rest[0]);
      cli.PrintTree(std::cout);
    } else if (args.command == "playlist" && args.find_given) {
      cli.WriteFoundPlaylist(args.find, args.rest[0]);
    } else if (args.command == "playlist") {
      cli.WritePlaylist(args.nodes, args.rest[0]);
    }
    // Everything the scan read has been put out; then the files it could not read are told of.
    if (!cli.unread_files().empty()) throw ct::Error(cli.unread_files());
  } catch (const std::exception& e) {
    // A message names files, whose names may hold control bytes too.
    std::cout.flush();
    std::cerr << mp3shelf::Escape(e.what()) << '\n';
    return 1;
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "Cannot write standard output\n";
    return 1;
  }
  return 0;
}
