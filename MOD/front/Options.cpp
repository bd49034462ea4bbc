// SPDX-License-Identifier: GPL-2.0-or-later
// The tool's options and their usage text; the run-time unit CommandLine
// reads them off the command line.
#include "front/Options.h"

#include "CommandLine.h"
#include "names/Names.h"

namespace Options {
namespace {

// Turns the command line into a Settings and decides which kind of run was asked for. Parse first
// walks the options, storing each one's effect, and stops at the first it cannot take, whose
// message WrongOption or the case itself writes. Only then does it look at the operands and at
// which options go together: the merge run is checked first, then the clashes run, then the plain
// rename. Those checks rely on the values the loop left in settings, so they cannot move into it:
// an option may come before or after the one it depends on. The usage text is kept by hand beside
// the option table in Parse, so a new option needs both.
constexpr std::string_view usage =
    "Usage: tolvek [OPTION]... ORIGINAL NEW\n"
    "       tolvek --dry-run [OPTION]... ORIGINAL [NEW]\n"
    "       tolvek [OPTION]...          (asks for the two names)\n"
    "       tolvek --clashes --base=WAD... [OPTION]... PWAD...\n"
    "       tolvek --merge=NEW [OPTION]... PWAD PWAD...\n"
    "Copy the pwad ORIGINAL to NEW and rename, in the copy, every 8-byte name\n"
    "that the replacement list pairs with a new one, pair by pair in list order.\n"
    "Without --only or --fields-only every match of the 8 bytes is renamed,\n"
    "also inside map data and other lumps' bytes (a match across two fields\n"
    "of a sidedef or a sector); the warnings and --where show them.\n"
    "\n"
    "Examples:\n"
    "  tolvek -n -w --only=textures --base=doom2.wad -l rename.txt map.wad\n"
    "      try the list: where each texture name lands, and what engines will say\n"
    "  tolvek --only=textures --strict --base=doom2.wad -l rename.txt map.wad new.wad\n"
    "      rename whole texture names only; write nothing if that brings in a problem\n"
    "  tolvek -l rename.txt map.wad new.wad\n"
    "      rename every match of each old name, in name fields and in data\n"
    "\n"
    "  -l, --list=FILE     read the pairs from FILE (default: text.dat; a pipe\n"
    "                      will do, and - is standard input); with --clashes,\n"
    "                      where the list goes (several pwads: a FOLDER)\n"
    "  -n, --dry-run       show what would be replaced; create or change nothing\n"
    "  -q, --quiet         write only errors, warnings and the summary (the\n"
    "                      dialogue keeps its banner and prompts)\n"
    "  -w, --where[=all]   show the hits outside name fields and those left\n"
    "                      alone, then a table per pair; =all: every hit\n"
    "  -f, --fields-only   replace only whole name fields of the WAD\n"
    "      --only=KINDS    replace only names of these kinds (implies -f): a\n"
    "                      comma-separated subset of lumps,patches,textures,flats\n"
    "      --base=WAD      a WAD the pwad is loaded with (the IWAD first, then\n"
    "                      the others in load order): its names count as\n"
    "                      defined in the checks of the result\n"
    "      --strict        fail (exit 1, the new pwad not written) on any\n"
    "                      warning about what the rename brings in\n"
    "      --clashes       write, to standard output or to the -l FILE, the list\n"
    "                      that gives new names to what PWAD and a base define\n"
    "                      differently: tolvek --clashes --base=WAD... PWAD;\n"
    "                      with several pwads, also what they define\n"
    "                      differently among them (the first keeps its names),\n"
    "                      one list each into the existing folder -l FOLDER,\n"
    "                      named after the pwad (FOLDER/packa.dat for packa.wad)\n"
    "      --force         let --clashes write over an existing -l FILE\n"
    "      --merge=NEW     write to NEW one pwad of the PWADs as engines load\n"
    "                      them in that order: their lumps, maps and namespaces\n"
    "                      joined, one TEXTURE1/TEXTURE2 and PNAMES of every\n"
    "                      texture; refused while two PWADs define a name otherwise\n"
    "      --take-later    with --merge: a name that PWADs define otherwise takes\n"
    "                      the definition of the later one, as engines would\n"
    "      --json          write the whole report as one JSON document on\n"
    "                      standard output, and nothing else there (with\n"
    "                      --clashes: the table of the clashes and the list)\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Exit status: 0 done, 1 failed (the reason is on standard error),\n"
    "2 wrong usage, 3 run-time error, 128+N ended by signal N.\n";

// The name classes of a comma-separated list of their words ("textures,flats").
bool ParseClasses(std::string_view text, Wad::ClassSet& classes) {
  // Starting from an empty set makes a second --only replace the first rather than add to it.
  classes = Wad::ClassSet{};
  while (true) {
    // For "textures,flats" the comma is at 8: the word is the first 8 characters, 9 are then
    // dropped, and "flats" is left. With no comma, substr(0, npos) takes the whole rest, which is
    // the last word.
    std::size_t comma = text.find(',');
    Wad::NameClass c = Wad::ClassOfText(text.substr(0, comma));
    // One unknown word fails the whole list; classes then still holds the words before it, so a
    // caller must not use it after false.
    if (c == Wad::NameClass::none) return false;
    classes.Add(c);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// The option as the user wrote it, in the GNU form; bytes that do not print escaped.
std::string Quoted(const std::string& text) { return "'" + Names::Printable(text.data(), text.size()) + "'"; }

// The message for a code that Parse has no case for: either one of CommandLine's error codes or an
// option that is not known.
std::string WrongOption(const CommandLine::Found& o) {
  switch (o.code) {
    case CommandLine::missingValue: return "option " + Quoted(o.written) + " needs an argument";
    case CommandLine::needlessValue: return "option " + Quoted(o.name) + " doesn't allow an argument";
    case CommandLine::ambiguous: {
      std::string text = "option " + Quoted(o.written) + " is ambiguous; possibilities:";
      for (const std::string& c : o.candidates) text += " " + Quoted(c);
      return text;
    }
    default:
      // A letter in a group of short options is shown with its group ("-w=all").
      if (!o.word.starts_with("--") && o.word.size() > 2)
        return "unknown option " + Quoted(o.written) + " in " + Quoted(o.word);
      // Reached for long options and for a letter given alone, such as "-x", where showing the
      // word as well would only repeat it.
      return "unknown option " + Quoted(o.written);
  }
}

}  // namespace

std::string_view UsageText() { return usage; }

// Writes over the settings it is given without resetting them, and bases are appended, so the
// caller passes a fresh Settings. problem must come in empty, since the merge and clashes checks
// read an empty problem as success. After usageError, settings may be half filled.
Parsed Parse(int argc, char** argv, Settings& settings, std::string& problem) {
  // Options without a short letter get codes from 256 up, beyond the value of any letter, so that
  // both sorts can share one switch.
  enum { onlyOption = 256, baseOption, strictOption, clashesOption, forceOption, jsonOption, mergeOption, takeLaterOption };
  // An option with a letter uses that letter as its code, so "-n" and "--dry-run" reach the same
  // case. The fourth field of "where" lets it come with or without a value.
  static const CommandLine::LongOption longOptions[] = {
      {"list", true, 'l'},          {"dry-run", false, 'n'}, {"quiet", false, 'q'}, {"where", false, 'w', true},
      {"fields-only", false, 'f'},  {"only", true, onlyOption}, {"base", true, baseOption},
      {"strict", false, strictOption}, {"help", false, 'h'}, {"version", false, 'V'},
      {"clashes", false, clashesOption}, {"force", false, forceOption}, {"json", false, jsonOption},
      {"merge", true, mergeOption}, {"take-later", false, takeLaterOption},
  };
  CommandLine::Start(argc, argv);
  bool help = false, version = false;
  // The loop ends only at the end code; errors arrive as codes too and fall to the default case.
  for (CommandLine::Found o; (o = CommandLine::Next("l:nqwfhV", longOptions)).code != CommandLine::end;) {
    switch (o.code) {
      case 'l':
        settings.listName = o.value;
        // Kept apart from listName, whose default "text.dat" would hide whether the user gave a
        // list.
        settings.listGiven = true;
        break;
      case clashesOption: settings.clashes = true; break;
      case forceOption: settings.force = true; break;
      case jsonOption: settings.json = true; break;
      case mergeOption:
        // An empty merge means "no merge" further down, so "--merge=" would otherwise slip through
        // as a rename run.
        if (*o.value == '\0') {
          problem = "--merge needs the name of the merged pwad";
          return Parsed::usageError;
        }
        settings.merge = o.value;
        break;
      case takeLaterOption: settings.takeLater = true; break;
      case 'n': settings.dryRun = true; break;
      case 'q': settings.quiet = true; break;
      case 'w':
        // The value is null when none was given, so it is tested before it is compared.
        if (o.value != nullptr && std::string_view(o.value) != "all") {
          problem = "--where takes no value but 'all'";
          return Parsed::usageError;
        }
        settings.where = true;
        // A value that gets here can only be "all". Once set it stays, so a later plain -w does
        // not undo it.
        settings.whereAll = settings.whereAll || o.value != nullptr;
        break;
      case baseOption: settings.bases.emplace_back(o.value); break;
      case strictOption: settings.strict = true; break;
      case 'f': settings.fieldsOnly = true; break;
      case onlyOption:
        if (!ParseClasses(o.value, settings.onlyClasses)) {
          problem = "--only takes a comma-separated list of lumps, patches, textures, flats";
          return Parsed::usageError;
        }
        // The classes filter name fields, so giving them turns on the fields-only mode as well.
        settings.fieldsOnly = true;
        break;
      case 'h': help = true; break;
      case 'V': version = true; break;
      default:
        problem = WrongOption(o);
        return Parsed::usageError;
    }
  }
  // Tested after the loop, so a wrong option anywhere wins over --help, while --help wins over
  // missing or surplus file names. With both -h and -V, help is shown.
  if (help) return Parsed::help;
  if (version) return Parsed::version;
  settings.files = CommandLine::Operands();
  std::size_t n = settings.files.size();
  // This branch always returns, so the checks below it can take for granted that there is no
  // merge.
  if (!settings.merge.empty()) {
    if (settings.clashes) problem = "--merge and --clashes are two runs; give one of them";
    else if (n < 2) problem = n == 0 ? "--merge needs the pwads to merge" : "--merge needs at least two pwads";
    else if (settings.listGiven || settings.fieldsOnly || settings.where || settings.force)
      problem = "--merge renames nothing: it takes no -l, --only, --fields-only, --where or --force";
    return problem.empty() ? Parsed::run : Parsed::usageError;
  }
  if (settings.takeLater) {
    problem = "--take-later goes with --merge";
    return Parsed::usageError;
  }
  // With several pwads a list cannot go to standard output or to the default name; without -l only
  // --json will do, as its document carries the lists. So "--clashes --json --base=x.wad a.wad
  // b.wad" passes, and without --json it is refused.
  if (settings.clashes) {
    if (n == 0) problem = "--clashes needs the name of the pwad";
    else if (n > 1 && (settings.listName == "-" || (!settings.listGiven && !settings.json)))
      problem = "--clashes with several pwads writes a list for each into a folder: give it with -l FOLDER";
    else if (settings.bases.empty()) problem = "--clashes needs at least one --base=WAD to compare the pwad with";
    return problem.empty() ? Parsed::run : Parsed::usageError;
  }
  if (settings.force) {
    problem = "--force goes with --clashes";
    return Parsed::usageError;
  }
  // From here on it is a plain rename, where no file names means the dialogue. The list and the
  // answers would then both be read from standard input.
  if (settings.listName == "-" && n == 0) {
    problem = "-l - needs the file names on the command line: the dialogue reads its answers from standard input";
    return Parsed::usageError;
  }
  if (settings.json && n == 0) {
    problem = "--json needs the file names on the command line";
    return Parsed::usageError;
  }
  // No names at all passes, as the dialogue asks for them. One name is enough only for a dry run,
  // which writes no new pwad; two are ORIGINAL and NEW.
  if (n > 2 || (n == 1 && !settings.dryRun)) {
    problem = n > 2 ? "too many file names" : "the name of the new pwad is missing";
    return Parsed::usageError;
  }
  return Parsed::run;
}

}  // namespace Options
