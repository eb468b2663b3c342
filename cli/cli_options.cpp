// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_options.h"

#include <array>
#include <charconv>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

#include "engine/text/cutting_rules.h"

namespace quillmere {
namespace {

// One identity for each option the command line knows; each row of kOptions carries one, and
// Apply, ApplyValue and ApplyKeyValue switch on it.
enum class Opt {
  kLines,
  kTabs,
  kSpaces,
  kSeparator,
  kIgnoreLineBreaks,
  kIgnoreCase,
  kKey,
  kFieldSeparator,
  kCsv,
  kHeader,
  kNormalize,
  kTrim,
  kIgnoreSpace,
  kSaveRemoved,
  kRemovedFile,
  kReference,
  kReferenceList,
  kCounts,
  kOutputDir,
  kInPlace,
  kEol,
  kBackup,
  kSuffix,
  kThreads,
  kMemory,
  kTempDir,
  kStats,
  kQuiet,
  kVerbose,
  kProgress,
  kNoProgress,
  kHelp,
  kVersion,
};

// A row of the option table. takes_value means the value comes after '=' or as the next argument,
// while optional_value means it comes only after '=', so "--backup numbered" leaves "numbered" as
// an input file. Parse checks optional_value before takes_value.
struct OptionSpec {
  std::string_view name;  // without the leading "--"
  char short_name;        // 0: none
  bool takes_value;
  Opt id;
  bool optional_value = false;  // a value only as --name=VALUE
};

// FindLong scans every row, and an exact name wins over a prefix whatever the order: "--reference"
// is exact although it also starts "reference-list", while "--ref" matches both and is ambiguous.
// The ambiguity message lists candidates in the order of this table.
constexpr std::array<OptionSpec, 33> kOptions = {{
    {"lines", 0, false, Opt::kLines},
    {"tabs", 0, false, Opt::kTabs},
    {"spaces", 0, false, Opt::kSpaces},
    {"separator", 0, true, Opt::kSeparator},
    {"ignore-line-breaks", 0, false, Opt::kIgnoreLineBreaks},
    {"ignore-case", 0, false, Opt::kIgnoreCase, true},
    {"key", 0, true, Opt::kKey},
    {"field-separator", 0, true, Opt::kFieldSeparator},
    {"csv", 0, false, Opt::kCsv},
    {"header", 0, false, Opt::kHeader},
    {"normalize", 0, true, Opt::kNormalize},
    {"trim", 0, false, Opt::kTrim},
    {"ignore-space", 0, false, Opt::kIgnoreSpace},
    {"save-removed", 0, false, Opt::kSaveRemoved},
    {"removed-file", 0, true, Opt::kRemovedFile},
    {"reference", 0, true, Opt::kReference},
    {"reference-list", 0, true, Opt::kReferenceList},
    {"counts", 0, true, Opt::kCounts},
    {"output-dir", 0, true, Opt::kOutputDir},
    {"in-place", 0, false, Opt::kInPlace},
    {"eol", 0, true, Opt::kEol},
    {"backup", 'b', false, Opt::kBackup, true},
    {"suffix", 0, true, Opt::kSuffix},
    {"threads", 0, true, Opt::kThreads},
    {"memory", 0, true, Opt::kMemory},
    {"temp-dir", 0, true, Opt::kTempDir},
    {"stats", 0, false, Opt::kStats},
    {"quiet", 'q', false, Opt::kQuiet},
    {"verbose", 'v', false, Opt::kVerbose},
    {"progress", 0, false, Opt::kProgress},
    {"no-progress", 0, false, Opt::kNoProgress},
    {"help", 'h', false, Opt::kHelp},
    {"version", 0, false, Opt::kVersion},
}};

// The option `name` names: its whole name, or, as getopt_long takes them,
// the start of exactly one option's name. Otherwise nullptr, with
// *candidates the options it could be (none: unknown).
const OptionSpec* FindLong(std::string_view name, std::vector<const OptionSpec*>* candidates) {
  // Cleared first, so the vector holds only the candidates of this call.
  candidates->clear();
  for (const OptionSpec& o : kOptions) {
    if (o.name == name) return &o;
    // An empty name, as in "--=x", matches no row and starts no row's name, so it comes back as
    // unknown ('--').
    if (!name.empty() && o.name.starts_with(name)) candidates->push_back(&o);
  }
  // A unique prefix stands for its option: "--verb" is --verbose and "--in" is --in-place, but
  // "--no" matches both --normalize and --no-progress and yields nullptr with two candidates.
  return candidates->size() == 1 ? candidates->front() : nullptr;
}

// Only b, q, v and h have letters; any other character, including a letter that only starts a long
// name, gives nullptr.
const OptionSpec* FindShort(char c) {
  for (const OptionSpec& o : kOptions) {
    if (o.short_name == c) return &o;
  }
  return nullptr;
}

// Messages are built by appending pieces: GCC 12 warns wrongly
// (-Wrestrict) on a literal added to a string at -O3.
std::string Cat(std::initializer_list<std::string_view> pieces) {
  std::string s;
  for (std::string_view p : pieces) s.append(p);
  return s;
}

// Single quotes around a name or value, as every message of this file shows them: '--tabs'.
std::string Quoted(std::string_view s) { return Cat({"'", s, "'"}); }
std::string Dashed(std::string_view name) { return Cat({"--", name}); }

// Used once per parse, through ParseCommandLine. The first failure, or --help or --version, ends
// the parse with result_ as it stands; mode_ and place_ remember which option of each exclusive
// group came first.
class Parser {
 public:
  ParsedCommandLine Parse(const std::vector<std::string>& args);

 private:
  // Applies one option; false (with result_ set) ends the parse.
  bool Apply(const OptionSpec& o, const std::string& value);
  // The options whose values need checking: line ends, backups, resources.
  bool ApplyValue(const OptionSpec& o, const std::string& value);
  // The keys' options with values.
  bool ApplyKeyValue(const OptionSpec& o, const std::string& value);
  // Returns false so callers can write "return Fail(...)" and end the parse in one step. --help
  // and --version also end it with false, but without an error.
  bool Fail(std::string error) {
    result_.action = ParsedCommandLine::Action::kUsageError;
    result_.error = std::move(error);
    return false;
  }
  // Two options of one group given together: a mode of cutting, or a place
  // for results. Giving the same one twice is no conflict.
  bool Choose(std::optional<Opt>* chosen, Opt id, std::string_view name);
  bool CheckCombination();

  ParsedCommandLine result_;
  // The cutting mode and the result place chosen so far, with their dashed names for conflict
  // messages. Both names are empty until an option of their group is given.
  std::optional<Opt> mode_;
  std::optional<Opt> place_;
  std::string mode_name_, place_name_;
  // Kept apart from key.field_separator, since only this says whether the user gave the option;
  // CheckCombination needs that.
  bool field_separator_given_ = false;
};

// The group is told by which member the pointer names. For example, "--tabs --spaces" fails with
// "options '--tabs' and '--spaces' cannot be used together", while "--tabs --tabs" passes.
bool Parser::Choose(std::optional<Opt>* chosen, Opt id, std::string_view name) {
  std::string& first = chosen == &mode_ ? mode_name_ : place_name_;
  if (chosen->has_value() && **chosen != id) {
    return Fail(Cat(
        {"options ", Quoted(first), " and ", Quoted(Dashed(name)), " cannot be used together"}));
  }
  *chosen = id;
  // A repeat of the same option leaves the name unchanged. A repeated --separator has the same id,
  // so it is no conflict, and its later value wins.
  first = Dashed(name);
  return true;
}

// The invalid lambda builds the one form every value error takes: "invalid argument 'x' for
// '--eol'; it takes crlf or lf".
bool Parser::ApplyValue(const OptionSpec& o, const std::string& value) {
  CliOptions& c = result_.options;
  auto invalid = [&](std::string_view what) {
    return Fail(
        Cat({"invalid argument ", Quoted(value), " for ", Quoted(Dashed(o.name)), "; ", what}));
  };
  switch (o.id) {
    case Opt::kEol:
      if (value == "crlf") {
        c.eol = Cat({"\r\n"});
      } else if (value == "lf") {
        c.eol = Cat({"\n"});
      } else {
        return invalid("it takes crlf or lf");
      }
      return true;
    // From -b or --backup without '=', the value is empty. backup_control keeps the text as given;
    // its words are not checked in this file.
    case Opt::kBackup:
      c.backup = true;
      c.backup_control = value;
      return true;
    case Opt::kSuffix:
      // Only an empty suffix or one holding '/' is refused. Setting backup here makes --suffix
      // imply --backup, so CheckCombination then demands --in-place.
      if (value.empty()) return invalid("it takes a suffix such as ~ or .bak");
      if (value.find('/') != std::string::npos) return invalid("a suffix has no /");
      c.backup = true;
      c.backup_suffix = value;
      return true;
    // from_chars takes an optional minus and digits only. "+4" and " 4" fail at the start, "4x"
    // leaves ptr short of end, a value too big for int sets ec, and "0" or "-2" parse but fall
    // under n < 1. For example, "8" gives 8 threads.
    case Opt::kThreads: {
      int n = 0;
      const char* end = value.data() + value.size();
      auto [ptr, ec] = std::from_chars(value.data(), end, n);
      if (value.empty() || ec != std::errc() || ptr != end || n < 1) {
        return invalid("it takes a whole number of 1 or more");
      }
      c.threads = n;
      return true;
    }
    case Opt::kMemory:
      // "0" and "0G" parse as zero bytes and are refused like text that does not parse.
      if (!ParseSize(value, &c.memory_budget) || c.memory_budget == 0) {
        return invalid("it takes a size such as 512M or 2G");
      }
      return true;
    // Only emptiness is checked here; the folder's existence is not looked at in this file.
    case Opt::kTempDir:
      if (value.empty()) return invalid("it takes a folder");
      c.temp_dir = value;
      return true;
    default:
      return true;
  }
}

// The key options that carry a value. Their results go into options.key, and --field-separator
// also sets the flag CheckCombination reads.
bool Parser::ApplyKeyValue(const OptionSpec& o, const std::string& value) {
  KeyOptions& k = result_.options.key;
  auto invalid = [&](std::string_view what) {
    return Fail(
        Cat({"invalid argument ", Quoted(value), " for ", Quoted(Dashed(o.name)), "; ", what}));
  };
  switch (o.id) {
    case Opt::kIgnoreCase:
      // A bare --ignore-case arrives with an empty value, because its value is optional, and means
      // simple folding.
      if (value.empty() || value == "simple") {
        k.case_folding = CaseFolding::kSimple;
      } else if (value == "full") {
        k.case_folding = CaseFolding::kFull;
      } else {
        return invalid("it takes simple or full");
      }
      return true;
    case Opt::kKey: {
      std::string error;
      // ParseFieldList's own error text becomes the part after the semicolon of the message.
      if (!ParseFieldList(value, &k.fields, &error)) return invalid(error);
      return true;
    }
    case Opt::kFieldSeparator:
      if (value.empty()) return invalid("it takes a text such as , or ;");
      // A separator may not contain a line feed or a double quote; both are refused with one
      // message.
      if (value.find('\n') != std::string::npos || value.find('"') != std::string::npos) {
        return invalid("a field separator holds no line feed and no double quote");
      }
      k.field_separator = value;
      field_separator_given_ = true;
      return true;
    case Opt::kNormalize:
      // The names are matched exactly and in lower case. "none" is accepted here, although the
      // help lists only nfc and nfkc.
      if (value == "nfc") {
        k.normalize = Normalization::kNfc;
      } else if (value == "nfkc") {
        k.normalize = Normalization::kNfkc;
      } else if (value == "none") {
        k.normalize = Normalization::kNone;
      } else {
        return invalid("it takes nfc, nfkc or none");
      }
      return true;
    default:
      return true;
  }
}

// Applies one option to result_.options, or hands it to ApplyValue or ApplyKeyValue. Because an
// error ends the parse at once, "--eol=x --help" is a usage error, while "--help --eol=x" shows
// help without reading "--eol=x".
bool Parser::Apply(const OptionSpec& o, const std::string& value) {
  CliOptions& c = result_.options;
  auto invalid = [&](std::string_view what) {
    return Fail(
        Cat({"invalid argument ", Quoted(value), " for ", Quoted(Dashed(o.name)), "; ", what}));
  };
  switch (o.id) {
    // separator_mode is set before Choose. When Choose fails, the parse ends anyway, so the stray
    // value is never used.
    case Opt::kLines:
      c.separator_mode = SeparatorMode::kLines;
      return Choose(&mode_, o.id, o.name);
    case Opt::kTabs:
      c.separator_mode = SeparatorMode::kTabs;
      return Choose(&mode_, o.id, o.name);
    case Opt::kSpaces:
      c.separator_mode = SeparatorMode::kSpaces;
      return Choose(&mode_, o.id, o.name);
    // SeparatorFor with kCustom is what leaves out the spaces at both ends; c.separator still
    // keeps the value untrimmed. For example, --separator='  ' is refused.
    case Opt::kSeparator:
      // Spaces at both ends are left out: a text of spaces alone would
      // make every file one entity, and every file skipped.
      if (SeparatorFor(SeparatorMode::kCustom, value).empty()) {
        return invalid("it takes a text other than spaces");
      }
      c.separator_mode = SeparatorMode::kCustom;
      c.separator = value;
      return Choose(&mode_, o.id, o.name);
    case Opt::kIgnoreLineBreaks:
      c.ignore_line_breaks = true;
      return true;
    case Opt::kIgnoreCase:
    case Opt::kKey:
    case Opt::kFieldSeparator:
    case Opt::kNormalize:
      return ApplyKeyValue(o, value);
    case Opt::kCsv:
      c.key.csv = true;
      return true;
    case Opt::kHeader:
      c.key.header = true;
      return true;
    case Opt::kTrim:
      c.key.trim = true;
      return true;
    case Opt::kIgnoreSpace:
      c.key.ignore_space = true;
      return true;
    case Opt::kSaveRemoved:
      c.save_removed = true;
      return true;
    // A --removed-file also turns on save_removed, so CheckCombination's later rule about
    // save_removed without a file cannot fire once it is given.
    case Opt::kRemovedFile:
      if (value.empty()) return invalid("it takes a file name");
      c.removed_file = value;
      c.save_removed = true;
      return true;
    // References keep the order in which they were given, --reference and --reference-list mixed.
    // The flag records whether the named file is a list of other files.
    case Opt::kReference:
    case Opt::kReferenceList:
      if (value.empty()) return invalid("it takes a file name");
      if (value == "-") return invalid("standard input cannot be a reference");
      c.references.push_back({value, o.id == Opt::kReferenceList});
      return true;
    case Opt::kCounts:
      if (value.empty()) return invalid("it takes a file name");
      if (value == "-") return invalid("the counts go to a file");
      c.counts_file = value;
      return true;
    // The folder's name is stored as given; nothing here checks that it exists.
    case Opt::kOutputDir:
      c.output = OutputChoice::kFolder;
      c.output_dir = value;
      return Choose(&place_, o.id, o.name);
    case Opt::kInPlace:
      c.output = OutputChoice::kInPlace;
      return Choose(&place_, o.id, o.name);
    case Opt::kEol:
    case Opt::kBackup:
    case Opt::kSuffix:
    case Opt::kThreads:
    case Opt::kMemory:
    case Opt::kTempDir:
      return ApplyValue(o, value);
    case Opt::kStats:
      c.stats = true;
      return true;
    case Opt::kQuiet:
      c.quiet = true;
      return true;
    case Opt::kVerbose:
      c.verbose = true;
      return true;
    case Opt::kProgress:
      c.progress = ProgressChoice::kOn;
      return true;
    case Opt::kNoProgress:
      c.progress = ProgressChoice::kOff;
      return true;
    // Help and version stop the parse at once. Later arguments are not read and CheckCombination
    // does not run, so "--help" wins over any bad combination that would only be found at the end.
    case Opt::kHelp:
      result_.action = ParsedCommandLine::Action::kHelp;
      return false;
    case Opt::kVersion:
      result_.action = ParsedCommandLine::Action::kVersion;
      return false;
  }
  return true;
}

// Runs once all arguments are applied. The checks go in a fixed order and the first one that fails
// sets the message, so "--in-place --removed-file=r" reports --removed-file, and "no input files"
// is said only when no other rule fails.
bool Parser::CheckCombination() {
  const CliOptions& c = result_.options;
  // This branch covers --output-dir and --in-place, where results go to named files.
  if (c.output != OutputChoice::kStandardOutput) {
    if (!c.removed_file.empty()) {
      return Fail(Cat({"'--removed-file' goes with standard output only; with ", place_name_,
                       " removed entities go beside each result (--save-removed)"}));
    }
    for (const std::string& f : c.files) {
      if (f == "-") return Fail("standard input (-) goes with standard output only");
    }
  } else if (c.save_removed && c.removed_file.empty()) {
    return Fail("'--save-removed' with standard output needs '--removed-file=FILE'");
  }
  // backup is also set by --suffix, so this one rule covers both options.
  if (c.backup && c.output != OutputChoice::kInPlace) {
    return Fail("'--backup' and '--suffix' go with '--in-place' only");
  }
  if (!c.counts_file.empty() && c.counts_file == c.removed_file) {
    return Fail("'--counts' and '--removed-file' name the same file");
  }
  // The first of --key, --csv and --header given is named. For example, "--tabs --csv --key=2"
  // fails with "'--key' goes with lines only, not with --tabs".
  if (c.separator_mode != SeparatorMode::kLines) {
    // Fields and records are parts of lines.
    const char* line_only = !c.key.fields.empty() ? "--key"
                            : c.key.csv           ? "--csv"
                            : c.key.header        ? "--header"
                                                  : nullptr;
    if (line_only != nullptr) {
      return Fail(Cat({Quoted(line_only), " goes with lines only, not with ", mode_name_}));
    }
  }
  // The rule holds even with --csv: "--csv --field-separator=;" without --key fails.
  if (field_separator_given_ && c.key.fields.empty()) {
    return Fail("'--field-separator' goes with '--key'");
  }
  if (c.files.empty()) return Fail("no input files");
  return true;
}

// Each argument is one of four kinds: an input file, the "--" that ends options, a long option, or
// a cluster of short ones. Errors return at once; CheckCombination runs only when the loop
// finishes.
ParsedCommandLine Parser::Parse(const std::vector<std::string>& args) {
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "-" (standard input) and the empty string count as file names, and after "--" so does
    // everything else, such as a file named "-v".
    if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
      result_.options.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg.starts_with("--")) {
      const size_t eq = arg.find('=');
      // The name runs from after "--" to the first '='. Any later '=' belongs to the value:
      // "--separator==" has the name separator and the value "=".
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      std::vector<const OptionSpec*> candidates;
      const OptionSpec* o = FindLong(name, &candidates);
      // Messages quote what was typed, without its value: for "--foo=1" the message names '--foo'.
      const std::string given = eq == std::string::npos ? arg : arg.substr(0, eq);
      if (o == nullptr && candidates.empty()) {
        Fail(Cat({"unrecognized option ", Quoted(given)}));
        return result_;
      }
      if (o == nullptr) {
        std::string error = Cat({"option ", Quoted(given), " is ambiguous; possibilities:"});
        for (const OptionSpec* c : candidates) error.append(Cat({" ", Quoted(Dashed(c->name))}));
        Fail(std::move(error));
        return result_;
      }
      std::string value;
      // A flag given a value fails. The message names the option's full name, so "--stat=1"
      // reports '--stats'.
      if (!o->takes_value && !o->optional_value && eq != std::string::npos) {
        Fail(Cat({"option ", Quoted(Dashed(o->name)), " doesn't allow an argument"}));
        return result_;
      }
      // An optional value is taken only after '=' and never from the next argument.
      if (o->optional_value) {
        if (eq != std::string::npos) value = arg.substr(eq + 1);
      } else if (o->takes_value) {
        if (eq != std::string::npos) {
          value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          Fail(Cat({"option ", Quoted(Dashed(o->name)), " requires an argument"}));
          return result_;
        }
      }
      if (!Apply(*o, value)) return result_;
      continue;
    }
    // A cluster of short options without values: -qv.
    for (size_t k = 1; k < arg.size(); ++k) {
      const OptionSpec* o = FindShort(arg[k]);
      if (o == nullptr) {
        Fail(Cat({"invalid option -- ", Quoted(std::string_view(&arg[k], 1))}));
        return result_;
      }
      if (!Apply(*o, std::string())) return result_;
    }
  }
  // Its result is not needed here, since a failure has already been written into result_ by Fail.
  CheckCombination();
  return result_;
}

}  // namespace

// A fresh Parser for each call, so no state from an earlier parse carries over.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  return Parser().Parse(args);
}

// Digits, then optionally one letter K, M or G in either case, each a power of 1024. For example,
// "512M" gives 512 << 20 = 536870912, "2G" gives 2147483648 and "100" gives 100 bytes. "1.5G",
// "2KB", "G", "" and " 5" fail, and on failure *bytes is left untouched.
bool ParseSize(const std::string& text, uint64_t* bytes) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ptr == text.data() || ec != std::errc()) return false;
  const std::string_view suffix(ptr, static_cast<size_t>(end - ptr));
  int shift = 0;
  if (suffix == "K" || suffix == "k") {
    shift = 10;
  } else if (suffix == "M" || suffix == "m") {
    shift = 20;
  } else if (suffix == "G" || suffix == "g") {
    shift = 30;
  } else if (!suffix.empty()) {
    return false;
  }
  // The check is made before shifting, so the shift cannot overflow: with G, a value is refused
  // when it is above the largest uint64_t shifted right by 30.
  if (value > (std::numeric_limits<uint64_t>::max() >> shift)) return false;
  *bytes = value << shift;
  return true;
}

// Built on the first call as a function-local static and returned by reference, so the reference
// stays valid for the rest of the program. The raw literal keeps its line breaks as written and
// ends with a line end.
const std::string& HelpText() {
  static const std::string text =
      R"(Usage: quillmere-cli [OPTION]... FILE...
Remove duplicate entities from text FILEs: the first occurrence of each entity
across all FILEs is kept, in order; every later one, in the same file or in a
later file, is removed.

Results go to standard output, the FILEs one after the other, unless
--output-dir or --in-place is given. A FILE of - is standard input.

What an entity is:
      --lines               a line, ended by CR LF or LF (the default)
      --tabs                a field between tabs
      --spaces              a word between spaces
      --separator=TEXT      a field between occurrences of TEXT; spaces at
                            both ends of TEXT are left out
      --ignore-line-breaks  with --tabs, --spaces or --separator: a line
                            break ends an entity too; a file is still
                            skipped unless the separator itself gives it two
                            entities (one word a line, with --spaces, is
                            skipped)

Keys:
  What is compared of each entity; the entity is written as it was read.
      --key=LIST            compare only these fields of each line, in the
                            list syntax of cut -f: 3, 1,4, 2-3, 5-; a line
                            with fewer fields has the missing ones empty
      --field-separator=TEXT  the text between fields (default: TAB, or ,
                            with --csv)
      --csv                 read lines as CSV records (RFC 4180): a quoted
                            field may hold separators, line breaks and
                            doubled quotes, so a record may span lines and
                            is kept or removed whole; a field's value has
                            its quotes taken out ("a" and a are equal)
      --header              the first line (or record) of every file is no
                            entity: it goes to the file's result as it is
                            (standard output takes the first file's only),
                            and is never compared, counted or removed; a
                            reference's first line is left out too
      --ignore-case[=simple|full]  letter case does not count: simple lower
                            case (the default), or full Unicode case
                            folding (full: STRASSE equals the German word
                            written with a sharp s)
      --normalize=nfc|nfkc  compare after Unicode normalization: NFC (an
                            accented letter typed as one character or as
                            two is equal), or NFKC (also compatibility
                            forms: the ligature fi and the letters f i)
      --trim                white space at both ends does not count
      --ignore-space        as --trim, and each run of white space inside
                            counts as one space
                            With --key, these four apply to each field.
                            --key, --field-separator, --csv and --header
                            go with lines only.

Where results go:
      --output-dir=DIR      write each result into DIR, under its input's
                            name
      --in-place            write each result over its input file
  -b, --backup[=CONTROL]    with --in-place: keep each replaced input under
                            a backup name, as cp and mv do; CONTROL is
                            none, simple (NAME~), numbered (NAME.~N~) or
                            existing (numbered if such backups exist, else
                            simple: the default, or VERSION_CONTROL)
      --suffix=SUFFIX       the simple backup's suffix (default ~, or
                            SIMPLE_BACKUP_SUFFIX); implies --backup
      --save-removed        keep the removed entities too: beside each
                            result as NAME_removed_duplicates.txt, or, with
                            standard output, in the --removed-file
      --removed-file=FILE   with standard output: write the removed entities
                            to FILE (implies --save-removed)
      --eol=crlf|lf         line end written after each entity (default: a
                            result keeps its input's own, the first line end
                            it holds, LF when none; standard output and the
                            counts file take LF)

Against other lists, and how often:
      --reference=FILE      read FILE first, with the same options: its
                            entities count as seen, so no input keeps one;
                            FILE itself is only read (may be repeated)
      --reference-list=FILE  the same for each file named in FILE, one
                            path a line
      --counts=FILE         after the run, write to FILE one line for each
                            entity kept, in order: how often it occurred in
                            the inputs, a tab, the entity (tab, CR, LF and
                            backslash written as \t, \r, \n and \\)

Resources:
      --threads=N           threads that decide duplicates (default: the
                            processors this process may run on)
      --memory=SIZE         memory for the entities seen, such as 512M or 2G
                            (suffix K, M or G); past it the run goes on, on
                            disk, with the same results (default: no limit)
      --temp-dir=DIR        folder for that work on disk (default: the
                            results' folder; with standard output, $TMPDIR
                            or /tmp)

Messages:
  -q, --quiet               print errors only, and no progress line
  -v, --verbose             print a line for each file
      --progress            show the progress line (the file in hand, bytes
                            done of all, rate, time left) even when standard
                            error is not a terminal, or with -q
      --no-progress         never show the progress line
      --stats               when done, print the number of files, entities
                            read, kept and removed (and removed because a
                            reference held them), bytes and seconds
  -h, --help                display this help and exit
      --version             output version information and exit

Standard output is UTF-8. A result file keeps its input's encoding: a UTF-16
input gets a UTF-16 result, and a UTF-8 byte-order mark is kept. A result
replaces a file only once it is complete.

Examples:
  quillmere-cli words1.txt words2.txt > words.txt
                            the lines of words1.txt, then the new ones of
                            words2.txt
  quillmere-cli --tabs --ignore-case --in-place --save-removed tags.tsv
                            each tab-separated field of tags.tsv once, in
                            place; the removed ones beside it
  quillmere-cli --output-dir=out a.txt b.txt c.txt
                            results into out/ under the same names
  quillmere-cli --reference=customers.txt leads.txt > new-leads.txt
                            the lines of leads.txt not in customers.txt,
                            each once
  quillmere-cli --counts=counts.tsv log.txt > /dev/null
                            how often each line of log.txt occurs, in the
                            order of first occurrence
  quillmere-cli --csv --header --key=3 --ignore-case a.csv b.csv > all.csv
                            the rows of a.csv and b.csv with the first
                            occurrence of each e-mail address (column 3),
                            under one header
  quillmere-cli --normalize=nfc --output-dir=out en.txt fr.txt de.txt
                            each word once over the three lists, whatever
                            its Unicode spelling

Exit status:
  0  every file was processed
  1  the run finished, but a file was skipped (fewer than two entities) or
     had an error
  2  nothing ran: bad usage, no input files, a reference that cannot be
     read, or a folder or file named in an option that cannot be used
)";
  return text;
}

}  // namespace quillmere
