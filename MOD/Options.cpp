// The command line, parsed with the C library's getopt_long.
#include "Options.h"

#include <getopt.h>

namespace Tolvek {
namespace {

// Turns argv into Options with getopt_long and then checks how many file names are left.
// ParseOptions stores values while it reads, so a later option replaces an earlier one and the
// caller's defaults stay where nothing is given. Wrong input ends the parsing at once with a
// one-line hint in problem; help and version are answered only after all options have been read.
constexpr std::string_view usage =
    "Usage: tolvek [OPTION]... ORIGINAL NEW\n"
    "       tolvek --dry-run [OPTION]... ORIGINAL [NEW]\n"
    "       tolvek [OPTION]...          (asks for the two names)\n"
    "Copy the pwad ORIGINAL to NEW and rename, in the copy, every 8-byte name\n"
    "that the replacement list pairs with a new one, pair by pair in list order.\n"
    "\n"
    "  -l, --list=FILE     read the pairs from FILE (default: text.dat)\n"
    "  -n, --dry-run       show what would be replaced; create or change nothing\n"
    "  -q, --quiet         write only errors, warnings and the summary\n"
    "  -w, --where         show where in the WAD each replacement lands\n"
    "  -f, --fields-only   replace only whole name fields of the WAD\n"
    "      --only=KINDS    replace only names of these kinds (implies -f): a\n"
    "                      comma-separated subset of lumps,patches,textures,flats\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Exit status: 0 done, 1 failed (the reason is on standard error),\n"
    "2 wrong usage, 3 run-time error, 128+N ended by signal N.\n";

// Combines the words into bits: lumps,flats gives 1 | 8 = 9. Clearing kinds first makes a repeated
// --only replace the earlier one. An empty word is refused, so a trailing comma fails too.
bool ParseKinds(std::string_view text, unsigned& kinds) {
  kinds = 0;
  while (true) {
    // At the last word there is no comma, and substr with npos takes all that is left.
    std::size_t comma = text.find(',');
    std::string_view word = text.substr(0, comma);
    if (word == "lumps") {
      kinds |= kindLumps;
    } else if (word == "patches") {
      kinds |= kindPatches;
    } else if (word == "textures") {
      kinds |= kindTextures;
    } else if (word == "flats") {
      kinds |= kindFlats;
    } else {
      return false;
    }
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

std::string_view UsageText() { return usage; }

Parsed ParseOptions(int argc, char** argv, Options& options, std::string& problem) {
  // Lies above every character code, so an option without a short form cannot be mistaken for a
  // letter.
  enum { onlyOption = 256 };
  static const option longOptions[] = {
      {"list", required_argument, nullptr, 'l'},     {"dry-run", no_argument, nullptr, 'n'},
      {"quiet", no_argument, nullptr, 'q'},          {"where", no_argument, nullptr, 'w'},
      {"fields-only", no_argument, nullptr, 'f'},    {"only", required_argument, nullptr, onlyOption},
      {"help", no_argument, nullptr, 'h'},           {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;  // the hint is ours, in the tool's own form
  optind = 0;  // a fresh start, also when called more than once
  bool help = false, version = false;
  int c;
  // The leading colon makes getopt_long return ':' for a missing argument, which keeps that case
  // apart from an unknown option.
  while ((c = getopt_long(argc, argv, ":l:nqwfhV", longOptions, nullptr)) != -1) {
    switch (c) {
      case 'l': options.listName = optarg; break;
      case 'n': options.dryRun = true; break;
      case 'q': options.quiet = true; break;
      case 'w': options.where = true; break;
      case 'f': options.fieldsOnly = true; break;
      case onlyOption:
        if (!ParseKinds(optarg, options.onlyKinds)) {
          problem = "--only takes a comma-separated list of lumps, patches, textures, flats";
          return Parsed::usage;
        }
        options.fieldsOnly = true;
        break;
      case 'h': help = true; break;
      case 'V': version = true; break;
      case ':':
        // Optind already points past the option, so the word before it is the one to show.
        problem = std::string("option '") + argv[optind - 1] + "' needs an argument";
        return Parsed::usage;
      default:
        // For an unknown letter optopt holds that letter; for an unknown long name it is 0, and
        // the whole word is shown.
        if (optopt != 0) {
          problem = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
        } else {
          problem = std::string("unknown option '") + argv[optind - 1] + "'";
        }
        return Parsed::usage;
    }
  }
  // Tested before the file names, so asking for help works with any number of them; help wins over
  // version.
  if (help) return Parsed::help;
  if (version) return Parsed::version;
  for (int i = optind; i < argc; ++i) options.files.emplace_back(argv[i]);
  std::size_t n = options.files.size();
  // No names start the dialogue, one is enough only for a dry run, and two always pass.
  if (n > 2 || (n == 1 && !options.dryRun)) {
    problem = n > 2 ? "too many file names" : "the name of the new pwad is missing";
    return Parsed::usage;
  }
  return Parsed::run;
}

}  // namespace Tolvek
