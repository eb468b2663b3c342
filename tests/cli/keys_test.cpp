// SPDX-License-Identifier: GPL-3.0-or-later
// Keys end to end, as processes: quillmere-cli and quillmere-mpi (one and
// two ranks) give the same bytes for the key options, alone and with a
// header over many files, in memory and on disk (--memory), with --counts
// and --reference, to standard output, to a folder and in place; and they
// refuse the same misuses with exit status 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/programs.h"

namespace quillmere {
namespace {

using programs::FrontEnd;
using programs::FrontEnds;
using programs::RunProgram;

// Each scenario's files are written into a fresh folder and listed in the order of the vector,
// after the options, so an entity seen first in an earlier file is the one kept.
struct KeyCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  std::vector<std::string> args;                           // before the files
  std::string out;                                         // standard output
};

// Both contacts files use CRLF line ends and quoted fields, one holding a line break; every
// expected output uses LF only because the test adds --eol=lf, while the quoted CRLF inside a
// field stays as it was.
std::vector<KeyCase> Cases() {
  const std::string contacts1 =
      "name,phone,email\r\n"
      "\"Lee, Ann\",1,ann@example.org\r\n"
      "Bo,2,\"bo@example.org\"\r\n"
      "\"Cy \"\"the\"\" third\",3,ANN@example.org\r\n"
      "\"Di\r\non two lines\",4,di@example.org\r\n"
      "Ed,5,bo@example.org\r\n";
  // The expected output keeps "Gu,7", which has no third field, and drops "Ha,8,", whose third
  // field is empty, so the two must count as the same key; "Fa" goes as a repeat of an address in
  // a.csv.
  const std::string contacts2 =
      "name,phone,email\r\n"
      "Fa,6,di@example.org\r\n"
      "Gu,7\r\n"
      "Ha,8,\r\n"
      "Io,9,io@example.org\r\n";
  const std::string words_nfc = "caf\xC3\xA9\nna\xC3\xAFve\n\xED\x95\x9C\n";
  // The expected output holds five of the seven lines, so two lines of ko.txt must compare equal
  // to earlier lines once both are normalized to NFC.
  const std::string words_nfd =
      "cafe\xCC\x81\n\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\nnew\n"
      "\xEF\xAC\x81le\n";
  // For the semicolon case, keys 1 and 3 give (a,x), (a,x), (b,y), (a,z) in a.txt, so "a;2;x"
  // goes; in b.txt "a;1" has no third field and is kept, while "b;1;y;more" repeats (b,y) and
  // goes.
  return {
      {"the e-mail column of CSV files with a header",
       {{"a.csv", contacts1}, {"b.csv", contacts2}},
       {"--csv", "--header", "--key=3"},
       "name,phone,email\n"
       "\"Lee, Ann\",1,ann@example.org\n"
       "Bo,2,\"bo@example.org\"\n"
       "\"Cy \"\"the\"\" third\",3,ANN@example.org\n"
       "\"Di\r\non two lines\",4,di@example.org\n"
       "Gu,7\n"
       "Io,9,io@example.org\n"},
      {"the e-mail column, letter case ignored",
       {{"a.csv", contacts1}, {"b.csv", contacts2}},
       {"--csv", "--header", "--key=3", "--ignore-case"},
       "name,phone,email\n"
       "\"Lee, Ann\",1,ann@example.org\n"
       "Bo,2,\"bo@example.org\"\n"
       "\"Di\r\non two lines\",4,di@example.org\n"
       "Gu,7\n"
       "Io,9,io@example.org\n"},
      {"two fields by a plain separator",
       {{"a.txt", "a;1;x\na;2;x\nb;1;y\na;1;z\n"}, {"b.txt", "a;1\nb;1;y;more\n"}},
       {"--key=1,3", "--field-separator=;"},
       "a;1;x\nb;1;y\na;1;z\na;1\n"},
      {"a word list from several sources, NFC",
       {{"en.txt", words_nfc}, {"ko.txt", words_nfd}},
       {"--normalize=nfc"},
       "caf\xC3\xA9\nna\xC3\xAFve\n\xED\x95\x9C\nnew\n\xEF\xAC\x81le\n"},
      {"NFKC with full case folding",
       {{"a.txt",
         "FILE\n\xEF\xAC\x81le\nStra\xC3\x9F"
         "e\nSTRASSE\nstrasse\n"}},
       {"--normalize=nfkc", "--ignore-case=full"},
       "FILE\nStra\xC3\x9F"
       "e\n"},
      {"white space",
       {{"a.txt",
         "a b\n a b\t\na  b\n\xC2\xA0"
         "a\xC2\xA0 b\n"}},
       {"--ignore-space"},
       "a b\n"},
      {"trim alone", {{"a.txt", "a b\n a b\t\na  b\n"}}, {"--trim"}, "a b\na  b\n"},
      {"a header in every mode of output: a file of one record is skipped",
       {{"a.csv", "h\nx\n"}, {"b.csv", "h2\ny\nx\ny\n"}},
       {"--csv", "--header"},
       "h2\ny\nx\n"},
  };
}

class Keys : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, the same set-up CliConventions does.
  static void SetUpTestSuite() { programs::AllowMpiAsRoot(); }
};

TEST_F(Keys, EveryFrontEndGivesTheSameBytes) {
  for (const KeyCase& c : Cases()) {
    for (const FrontEnd& p : FrontEnds()) {
      // In memory and decided on disk.
      for (const char* memory : {"", "--memory=1"}) {
        SCOPED_TRACE(std::string(c.name) + ", " + p.command + " " + memory);
        TempFolder t;
        std::vector<std::string> args = c.args;
        // Only a non-empty memory text becomes an argument.
        if (*memory != '\0') args.push_back(memory);
        // Forces LF on every result, so the CRLF inputs can be matched against the LF
        // expectations.
        args.push_back("--eol=lf");
        for (const auto& [name, bytes] : c.files) {
          t.Write(name, bytes);
          args.push_back(name);
        }
        const programs::Outcome o = RunProgram(t, p, args);
        EXPECT_TRUE(o.out == c.out) << o.out;
        // Status 1 is accepted because the last scenario skips a.csv, which holds one record, and
        // a skipped file counts as a problem while output still goes on.
        EXPECT_TRUE(o.code == 0 || o.code == 1) << o.err;
      }
    }
  }
}

TEST_F(Keys, FoldersInPlaceCountsAndReferencesAgree) {
  // Traced with key 2 and --ignore-case: 3 goes because the reference holds its address, 5 repeats
  // 2, 7 repeats the quoted field of 4; kept are 2, 4, 6 and 8, with counts 2, 2, 1, 1.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"ref.csv", "id,mail\r\n1,old@example.org\r\n"},
      {"a.csv",
       "id,mail\r\n2,new@example.org\r\n3,\"OLD@example.org\"\r\n4,\"x\r\ny\"\r\n5,NEW@example.org"
       "\r\n"},
      {"b.csv", "id,mail\r\n6,x\r\n7,\"x\r\ny\"\r\n8,z@example.org\r\n"},
  };
  // A folder with the removed rows saved, in place with them saved, and standard output.
  const std::vector<std::vector<std::string>> places = {
      {"--output-dir=out", "--save-removed"}, {"--in-place", "--save-removed"}, {}};
  std::vector<std::string> first;
  for (const auto& place : places) {
    for (const char* memory : {"", "--memory=1"}) {
      // One snapshot per front end, all compared with the first once every front end has run.
      std::vector<std::string> seen;
      for (const FrontEnd& p : FrontEnds()) {
        SCOPED_TRACE(p.command + " " + memory + " " + (place.empty() ? "" : place[0]));
        TempFolder t;
        std::filesystem::create_directory(t / "out");
        std::vector<std::string> args = {"--csv",
                                         "--header",
                                         "--key=2",
                                         "--ignore-case",
                                         "--reference=ref.csv",
                                         "--counts=counts.txt"};
        args.insert(args.end(), place.begin(), place.end());
        if (*memory != '\0') args.push_back(memory);
        for (const auto& [name, bytes] : files) t.Write(name, bytes);
        args.insert(args.end(), {"a.csv", "b.csv"});
        const programs::Outcome o = RunProgram(t, p, args);
        EXPECT_EQ(o.code, 0) << o.err;
        // The snapshot joins standard output, the counts file and every file that a mode could
        // write or touch, absent files showing as "<missing>", so any stray write shows up as a
        // difference.
        std::string all = o.out + "|counts:" + TempFolder::Read(t / "counts.txt");
        for (const char* name :
             {"a.csv", "b.csv", "out/a.csv", "out/b.csv", "a.csv_removed_duplicates.txt",
              "out/a.csv_removed_duplicates.txt", "ref.csv"}) {
          all += std::string("|") + name + ":" + TempFolder::Read(t / name);
        }
        seen.push_back(all);
      }
      for (size_t i = 1; i < seen.size(); ++i) EXPECT_TRUE(seen[i] == seen[0]) << seen[i];
      // Standard output gets one header for both files, and the counts file escapes the quoted
      // line break as \r\n text so each count stays on one line.
      if (place.empty()) {
        // Standard output: one header, the reference's e-mail addresses
        // gone, a quoted line break kept whole, the counts by key.
        EXPECT_EQ(seen[0],
                  "id,mail\n2,new@example.org\n4,\"x\r\ny\"\n6,x\n8,z@example.org\n"
                  "|counts:2\t2,new@example.org\n2\t4,\"x\\r\\ny\"\n1\t6,x\n"
                  "1\t8,z@example.org\n"
                  "|a.csv:" +
                      files[1].second + "|b.csv:" + files[2].second +
                      "|out/a.csv:<missing>|out/b.csv:<missing>"
                      "|a.csv_removed_duplicates.txt:<missing>"
                      "|out/a.csv_removed_duplicates.txt:<missing>|ref.csv:" +
                      files[0].second);
      }
      // The in-place mode is checked only for agreement between front ends.
      if (!place.empty() && place[0] == "--output-dir=out") {
        // Without --eol the result in the folder keeps the CRLF of its input.
        EXPECT_NE(seen[0].find("|out/a.csv:id,mail\r\n2,new@example.org\r\n4,\"x\r\ny\"\r\n|"),
                  std::string::npos)
            << seen[0];
        // The removed rows file holds row 3, removed by the reference, and row 5, a repeat.
        EXPECT_NE(seen[0].find("|out/a.csv_removed_duplicates.txt:3,\"OLD@example.org\"\r\n5,"
                               "NEW@example.org\r\n|"),
                  std::string::npos)
            << "the removed rows, without the header: " << seen[0];
      }
    }
  }
}

TEST_F(Keys, MisusesAreRefusedByEveryFrontEnd) {
  struct Misuse {
    std::vector<std::string> args;
    const char* said;
  } misuses[] = {
      {{"--tabs", "--key=2"}, "'--key' goes with lines only, not with --tabs"},
      {{"--separator=;", "--csv"}, "'--csv' goes with lines only, not with --separator"},
      {{"--spaces", "--header"}, "'--header' goes with lines only, not with --spaces"},
      {{"--key=0"},
       "invalid argument '0' for '--key'; fields are numbered from 1, as in 3, 1,4 "
       "or 2-3"},
      {{"--key=3-1"}, "invalid argument '3-1' for '--key'; a range of fields goes upwards"},
      {{"--normalize=nfd"}, "invalid argument 'nfd' for '--normalize'; it takes nfc, nfkc or none"},
      {{"--ignore-case=turkish"},
       "invalid argument 'turkish' for '--ignore-case'; it takes simple or full"},
      {{"--field-separator=;"}, "'--field-separator' goes with '--key'"},
      {{"--key=1", "--field-separator="},
       "invalid argument '' for '--field-separator'; it takes a text such as , or ;"},
  };
  // Every misuse must be refused by every front end, each on a fresh folder holding a valid input.
  for (const Misuse& m : misuses) {
    for (const FrontEnd& p : FrontEnds()) {
      TempFolder t;
      t.Write("a.txt", "a\nb\n");
      std::vector<std::string> args = m.args;
      args.push_back("a.txt");
      const programs::Outcome o = RunProgram(t, p, args);
      EXPECT_EQ(o.code, 2) << p.command << ": " << m.said;
      // A substring match, as the message carries the program's name before it and may have more
      // lines after.
      EXPECT_NE(o.err.find(m.said), std::string::npos) << p.command << ": " << o.err;
      // Refused usage prints nothing to standard output.
      EXPECT_EQ(o.out, "");
    }
  }
}

// A UTF-16 input is compared on its text: its keys are those of the same
// text in UTF-8, and its result stays UTF-16.
TEST_F(Keys, Utf16InputsAreComparedOnTheirText) {
  // Encodes as UTF-16 with the bytes FF FE first, then each code unit low byte first.
  auto utf16 = [](const std::u16string& s) {
    std::string out = "\xFF\xFE";
    for (char16_t c : s) {
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>(c >> 8);
    }
    return out;
  };
  // Row 2 spells the word with a combining accent and in capitals; NFC and full case folding must
  // make its key equal to row 1's.
  const std::string in = utf16(u"id,w\n1,caf\u00e9\n2,CAFE\u0301\n3,x\n");
  for (const FrontEnd& p : FrontEnds()) {
    SCOPED_TRACE(p.command);
    TempFolder t;
    std::filesystem::create_directory(t / "out");
    t.Write("u.csv", in);
    const programs::Outcome o =
        RunProgram(t, p,
                   {"--csv", "--header", "--key=2", "--normalize=nfc", "--ignore-case=full",
                    "--eol=lf", "--output-dir=out", "u.csv"});
    EXPECT_EQ(o.code, 0) << o.err;
    // The result is compared byte for byte with the same encoding, so it must stay UTF-16 with
    // only row 2 gone.
    EXPECT_TRUE(TempFolder::Read(t / "out/u.csv") == utf16(u"id,w\n1,caf\u00e9\n3,x\n"));
  }
}

}  // namespace
}  // namespace quillmere
