// The wizard's text and path rules on every system: how the package's information text reaches
// the text box, what the command line asks for, where the package is read from, and the help.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/utf8_path.h"
#include "wizard/readme_text.h"
#include "wizard/wizard_command_line.h"

namespace qv {
namespace {

// One information-text case: the name labels a failure, bytes are what the file holds and shown is
// what the text box must get.
struct TextCase {
  const char* name;
  std::string bytes;
  std::string shown;
};

TEST(InformationText, KeepsUtf8AndEndsEveryLineTheSameWay) {
  // Each of "\n", "\r\n" and a lone "\r" becomes "\n", a trailing "\r" included, and runs of blank
  // lines are kept, not collapsed; UTF-8 bytes pass through unchanged.
  const std::vector<TextCase> cases = {
      {"empty", "", ""},
      {"UTF-8", "caf\xC3\xA9 \xE7\x89\x88\xE6\x9C\xAC", "caf\xC3\xA9 \xE7\x89\x88\xE6\x9C\xAC"},
      {"line ends", "a\nb\r\nc\rd\r", "a\nb\nc\nd\n"},
      {"blank lines kept", "\r\n\r\n\r\nA\r\n", "\n\n\nA\n"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(InformationTextForDisplay(c.bytes), c.shown) << c.name;
  }
}

TEST(WizardCommandLine, ReadsOnePathOrAnOption) {
  using Action = WizardCommandLine::Action;
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    const char* path;  // null: none
    bool choose;
  };
  // A path holding multi-byte UTF-8, used both as PATH and after --choose to check that it
  // survives parsing.
  const std::string chinese = "D:/packages/\xE4\xB8\xAD.Bin";
  // After "--" even "-x.Bin" and "/?" are PATH, and a lone "-" is a path. Help wins even after a
  // path. Two paths, an empty argument and an unknown or misspelt option are usage errors.
  const std::vector<Case> cases = {
      {{}, Action::kRun, nullptr, false},
      {{chinese}, Action::kRun, chinese.c_str(), false},
      {{"downloads"}, Action::kRun, "downloads", false},
      {{"--", "-x.Bin"}, Action::kRun, "-x.Bin", false},
      {{"-"}, Action::kRun, "-", false},
      {{"--help"}, Action::kHelp, nullptr, false},
      {{"QVUpdate.Bin", "--help"}, Action::kHelp, nullptr, false},
      {{"-h"}, Action::kHelp, nullptr, false},
      {{"/?"}, Action::kHelp, nullptr, false},
      {{"--", "/?"}, Action::kRun, "/?", false},
      {{"-v"}, Action::kVersion, nullptr, false},
      {{"--version"}, Action::kVersion, nullptr, false},
      {{"a", "b"}, Action::kUsageError, nullptr, false},
      {{""}, Action::kUsageError, nullptr, false},
      {{"--frobnicate"}, Action::kUsageError, nullptr, false},
      {{"--chose"}, Action::kUsageError, nullptr, false},
      // The desktop entry and the Start-menu shortcut, and the file a file manager adds.
      {{"--choose"}, Action::kRun, nullptr, true},
      {{"--choose", chinese}, Action::kRun, chinese.c_str(), true},
      {{"--choose", "a", "b"}, Action::kUsageError, nullptr, false},
      // Keys, as often as given; a key is never taken for PATH, nor PATH for a key.
      {{"--require-signature", "maker.pub", "QVUpdate.Bin"}, Action::kRun, "QVUpdate.Bin", false},
      {{"--require-signature", "a.pub", "--require-signature", "keys"}, Action::kRun, nullptr,
       false},
      {{"QVUpdate.Bin", "--require-signature"}, Action::kUsageError, nullptr, false},
      {{"--require-signature", ""}, Action::kUsageError, nullptr, false},
      // The record: its file is never PATH; once only.
      {{"--record", "units.jsonl", "QVUpdate.Bin"}, Action::kRun, "QVUpdate.Bin", false},
      {{"--record", "QVUpdate.Bin"}, Action::kRun, nullptr, false},
      {{"QVUpdate.Bin", "--record"}, Action::kUsageError, nullptr, false},
      {{"--record", ""}, Action::kUsageError, nullptr, false},
      {{"--record", "a.jsonl", "--record", "b.jsonl"}, Action::kUsageError, nullptr, false},
  };
  for (const Case& c : cases) {
    std::string name;
    // Labels the case as "[a][b]" so a failure names its arguments; the empty case gets an empty
    // label.
    for (const std::string& argument : c.arguments) name += "[" + argument + "]";
    const WizardCommandLine parsed = ParseWizardCommandLine(c.arguments);
    EXPECT_EQ(parsed.action, c.action) << name;
    // For usage errors only the message is checked; choose and path are not compared, so those
    // cases carry false and null only as fillers.
    if (c.action == Action::kUsageError) {
      EXPECT_FALSE(parsed.error.empty()) << name;
      continue;
    }
    EXPECT_EQ(parsed.choose, c.choose) << name;
    if (c.path == nullptr) {
      EXPECT_FALSE(parsed.package_location.has_value()) << name;
    } else {
      // ASSERT returns from the whole test on failure, so the dereference below never touches an
      // empty optional.
      ASSERT_TRUE(parsed.package_location.has_value()) << name;
      // The expected side goes through PathFromUtf8 too, so the UTF-8 case is compared as a path
      // rather than as raw bytes.
      EXPECT_EQ(*parsed.package_location, PathFromUtf8(c.path)) << name;
    }
  }
}

// Keys stay in the order given, with --choose between them. --record takes the next argument even
// when it looks like an option, so there --choose is the record file and choose stays false.
TEST(WizardCommandLine, KeepsEveryRequiredKeyInOrder) {
  const WizardCommandLine parsed = ParseWizardCommandLine(
      {"--require-signature", "a.pub", "--choose", "--require-signature", "/etc/keys"});
  EXPECT_EQ(parsed.required_keys, (std::vector<std::string>{"a.pub", "/etc/keys"}));
  EXPECT_TRUE(ParseWizardCommandLine({}).required_keys.empty());
  const WizardCommandLine recorded =
      ParseWizardCommandLine({"--record", "--choose", "--require-signature", "a.pub"});
  EXPECT_EQ(recorded.record, "--choose") << "the value of --record, whatever it looks like";
  EXPECT_EQ(recorded.required_keys, (std::vector<std::string>{"a.pub"}));
  EXPECT_FALSE(recorded.choose);
  EXPECT_TRUE(ParseWizardCommandLine({}).record.empty()) << "no option: no record";
}

TEST(WizardPackagePaths, TheProgramFolderAFolderOrAFile) {
  // A folder name with a space and a non-ASCII character, created so the folder case names a
  // directory that exists.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / PathFromUtf8("qv wizard \xE4\xB8\xAD");
  std::filesystem::create_directories(folder);
  // Never created: the no-location case only joins fixed names onto it.
  const std::filesystem::path program = PathFromUtf8("/opt/QV Updater");

  // With no location, the package and readme are the fixed names in the program folder.
  const PackagePaths beside = WizardPackagePaths(std::nullopt, program);
  EXPECT_EQ(beside.package, program / "QVUpdate.Bin");
  EXPECT_EQ(beside.readme, program / "readme.txt");

  // An existing folder gets the same fixed names inside it.
  const PackagePaths in_folder = WizardPackagePaths(folder, program);
  EXPECT_EQ(in_folder.package, folder / "QVUpdate.Bin");
  EXPECT_EQ(in_folder.readme, folder / "readme.txt");

  // A file under any name, or a path that is not there: the readme beside it.
  const PackagePaths file = WizardPackagePaths(folder / "downloaded.Bin", program);
  // downloaded.Bin is never created, yet it is still taken as the package as given, and the readme
  // comes from its parent folder.
  EXPECT_EQ(file.package, folder / "downloaded.Bin");
  EXPECT_EQ(file.readme, folder / "readme.txt");

  // EXPECT failures do not return, so this cleanup runs even when a check above fails.
  std::filesystem::remove_all(folder);
}

// Wrapped for a terminal, every paragraph line fits; the options and the system's own words
// are there either way.
TEST(WizardHelp, WrapsForATerminalAndNamesEveryOption) {
  const WizardHelpPlace place{.way_in = "The menu starts it so.",
                              .trusted_keys = "/etc/keys",
                              .toolkit_options = "Qt too.",
                              .width = 80};
  const std::string help = WizardHelpText(place);
  // Walks the help line by line; end - start is each line's length without its '\n'. For "ab\ncd"
  // it checks 2, then 2 using help.size() for the last line, and start = end + 1 then passes the
  // end.
  std::size_t start = 0;
  while (start < help.size()) {
    std::size_t end = help.find('\n', start);
    if (end == std::string::npos) end = help.size();
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
  // The usage, one option under the other where it does not fit.
  EXPECT_EQ(help.substr(0, help.find("\n\n")),
            "Usage: qvupdater [--choose] [--require-signature PUBKEY]... [--record FILE]\n"
            "                 [PATH]");
  // Every option and each of the three place strings must appear somewhere in the text.
  for (const char* part : {"--choose", "--require-signature", "--record FILE", "--help",
                           "--version", "menu starts it so.", "/etc/keys", "Qt too."}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  // Width 0 wraps nothing. trusted_keys is left out and takes its default.
  const std::string unwrapped = WizardHelpText({.way_in = "", .toolkit_options = "", .width = 0});
  // rfind(x, 0) == 0 tests that the help starts with the unwrapped usage line.
  EXPECT_EQ(unwrapped.rfind(kWizardUsage, 0), 0u) << "one line where nothing is wrapped";
  // The fixed description appears even when every place string is empty.
  EXPECT_NE(unwrapped.find("guided by a three-page wizard"), std::string::npos);
}

}  // namespace
}  // namespace qv
