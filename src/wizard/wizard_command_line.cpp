/*
 * Turns qvupdater's arguments into a WizardCommandLine, decides where the package and its readme
 * are read from, and builds the help text. ParseWizardCommandLine reads the arguments in one pass,
 * with a pending option waiting for its value, and sorts out PATH only after the loop.
 * WizardPackagePaths takes the parsed PATH and the program's folder. WizardHelpText wraps the
 * usage line and the prose paragraphs to the width it is given, but leaves the options table laid
 * out as written.
 */
#include "wizard/wizard_command_line.h"

#include <system_error>

#include "platform/utf8_path.h"

namespace qv {
namespace {

// Every usage error goes through here, so its action is kUsageError and any fields parsed so far
// are left as they were.
WizardCommandLine UsageError(std::string error) {
  WizardCommandLine result;
  result.action = WizardCommandLine::Action::kUsageError;
  result.error = std::move(error);
  return result;
}

// What an option that takes a value says when the value is missing.
std::string MissingValue(const std::string& option) {
  return option == "--record" ? "--record needs a file" : option + " needs a key file";
}

}  // namespace

// The first help or version option ends the parse at once, so the arguments after it are never
// checked; "-v x y" gives kVersion, not an error.
WizardCommandLine ParseWizardCommandLine(const std::vector<std::string>& arguments) {
  WizardCommandLine result;
  std::vector<std::string> paths;
  bool options_ended = false;
  std::string value_of;  // the option the next argument is the value of
  for (const std::string& argument : arguments) {
    // Whatever follows --record or --require-signature is taken as its value, even text that looks
    // like an option: "--record --choose" records to a file named "--choose".
    if (!value_of.empty()) {
      if (argument.empty()) return UsageError(MissingValue(value_of));
      if (value_of == "--record") {
        result.record = argument;
      } else {
        result.required_keys.push_back(argument);
      }
      value_of.clear();
      continue;
    }
    // Empty arguments and a lone "-" count as PATH candidates; the empty one is refused only after
    // the loop, once it is the single PATH.
    if (options_ended || argument.empty() || argument == "-" || argument[0] != '-') {
      // "/?" does not start with '-', so it gets here; before "--" it falls through to the help
      // branch, and after "--" it is a PATH.
      if (argument != "/?" || options_ended) {
        paths.push_back(argument);
        continue;
      }
    }
    if (argument == "--") {
      options_ended = true;
    } else if (argument == "-h" || argument == "--help" || argument == "/?") {
      result.action = WizardCommandLine::Action::kHelp;
      return result;
    } else if (argument == "-v" || argument == "--version") {
      result.action = WizardCommandLine::Action::kVersion;
      return result;
    } else if (argument == "--choose") {
      result.choose = true;
    } else if (argument == "--require-signature") {
      value_of = argument;
    } else if (argument == "--record") {
      // --require-signature may repeat, but a second --record is refused once the first has a
      // value.
      if (!result.record.empty()) return UsageError("--record may be given only once");
      value_of = argument;
    } else {
      return UsageError("unknown option '" + argument + "'");
    }
  }
  // An option left waiting at the end of the arguments, as in a trailing "--record", has no value.
  if (!value_of.empty()) return UsageError(MissingValue(value_of));
  if (paths.size() > 1) return UsageError("only one PATH may be given");
  if (paths.size() == 1) {
    if (paths.front().empty()) return UsageError("PATH is empty");
    result.package_location = PathFromUtf8(paths.front());
  }
  return result;
}

PackagePaths WizardPackagePaths(const std::optional<std::filesystem::path>& package_location,
                                const std::filesystem::path& program_directory) {
  if (!package_location) return PackagePathsIn(program_directory);
  std::error_code error;
  // The error_code overload does not throw; a path it cannot stat reads as not a folder and is
  // handled as a package file below.
  if (std::filesystem::is_directory(*package_location, error)) {
    return PackagePathsIn(*package_location);
  }
  // A file, or nothing at all: the load then reports the package it cannot open.
  return {*package_location, package_location->parent_path() / kReadmeFileName};
}

namespace {

// The paragraph's words in lines of at most `width` characters (a longer word stands alone).
std::string Wrapped(const std::string& paragraph, std::size_t width) {
  // A width of 0 means no wrapping, and the paragraph is returned unchanged.
  if (width == 0) return paragraph;
  std::string wrapped;
  std::size_t line_length = 0;
  std::size_t start = 0;
  while (start < paragraph.size()) {
    std::size_t end = paragraph.find(' ', start);
    if (end == std::string::npos) end = paragraph.size();
    const std::size_t word = end - start;
    // A word that would push the line past the width starts a new line, but never the first word
    // of a line, so one long word overflows alone. At width 10, "aa bbb cccc" becomes "aa
    // bbb\ncccc", because 6 + 1 + 4 = 11.
    if (line_length > 0 && line_length + 1 + word > width) {
      wrapped += '\n';
      line_length = 0;
    } else if (line_length > 0) {
      wrapped += ' ';
      ++line_length;
    }
    wrapped.append(paragraph, start, word);
    line_length += word;
    // Skips the single space after the word; at the last word this moves past size() and ends the
    // loop.
    start = end + 1;
  }
  return wrapped;
}

// The usage, its options wrapped under the first one where the line does not fit.
std::string UsageLines(std::size_t width) {
  const std::string usage = kWizardUsage;
  // Wrapped lines are indented to the first '['. In kWizardUsage that is column 17, so the options
  // line up under "[--choose]".
  const std::size_t indent = usage.find('[');
  if (width == 0 || usage.size() <= width || indent == std::string::npos || indent >= width) {
    return usage;
  }
  std::string lines;
  std::size_t start = 0;    // of the usage not yet on a line
  std::size_t room = width;  // on the line being filled
  while (usage.size() - start > room) {
    // Cuts at the last " [" that leaves at most `room` characters on the line. At width 80 the cut
    // falls before "[PATH]", so the 75-character first line is followed by 17 spaces and "[PATH]".
    const std::size_t cut = usage.rfind(" [", start + room);
    // An option group too long for the room has no cut past `start`, so the rest is emitted
    // unbroken, past the width.
    if (cut == std::string::npos || cut <= start) break;
    lines += usage.substr(start, cut - start) + "\n" + std::string(indent, ' ');
    start = cut + 1;
    room = width - indent;
  }
  return lines + usage.substr(start);
}

}  // namespace

std::string WizardHelpText(const WizardHelpPlace& place) {
  std::vector<std::string> paragraphs = {
      "Writes an update package into the QV USB device (vendor 0416, product B501), guided by a "
      "three-page wizard: the package's information, the start page and the progress page.",
      "Without PATH the wizard reads \"QVUpdate.Bin\" and \"readme.txt\" from the folder the "
      "program is in. PATH is a package file (under any name), or a folder holding "
      "\"QVUpdate.Bin\"; the \"readme.txt\" beside the package is shown with it.",
      "With --choose and no PATH the wizard first asks for the package file, in a file dialog "
      "that opens in the Downloads folder; Cancel there ends the program with status 0. " +
          place.way_in,
      "Continuous mode: tick \"Continuous upgrade mode\" on the start page to update device "
      "after device. After each update the page waits for the next device to be plugged in and "
      "starts again by itself (\"Other device\" starts at once); Quit ends the program.",
      "With --require-signature PUBKEY (a minisign public key file, or a folder of *.pub files; "
      "as often as needed) the package must carry a minisign signature, PACKAGE.minisig beside "
      "it, made with one of those keys. A package without one, or whose signature does not "
      "verify, is refused with a message that names it and says why, before the first page. "
      "Keys installed in " +
          place.trusted_keys +
          " are required the same way without the option; with no key installed nothing is "
          "required.",
      "With --record FILE every device's update is appended to FILE as one line of JSON, the "
      "same unit record that qvupdate flash --record writes (the unit, its attempt, the device, "
      "its version before, the result and the package's SHA-256); FILE is opened before the "
      "first page, and a wizard that cannot write it starts no further device. Without the "
      "option the wizard writes nothing to disk.",
      "Exit status: 0 when the wizard ends (Cancel in the file dialog included), 1 when the "
      "package cannot be loaded or is not approved, the record cannot be opened, the file dialog cannot be shown or the user "
      "declines to re-install the version the device already has. A request to stop (Ctrl-C in "
      "the terminal that started it, SIGTERM, the terminal closed) ends the wizard once the "
      "device in progress has finished, and starts no further one; a second aborts that device "
      "cleanly (it is released, and recorded as interrupted) and ends with status 130.",
  };
  std::string help = UsageLines(place.width) + "\n\n";
  // Each paragraph is wrapped separately and followed by a blank line.
  for (const std::string& paragraph : paragraphs) help += Wrapped(paragraph, place.width) + "\n\n";
  help +=
      "Options:\n"
      "  --choose        without PATH, ask for the package file first\n"
      "  --require-signature PUBKEY\n"
      "                  require a signature by this key (repeatable)\n"
      "  --record FILE   append each device's unit record to FILE\n"
      "  -h, --help, /?  show this help and exit\n"
      "  -v, --version   show the version and exit\n";
  if (!place.toolkit_options.empty()) {
    help += "\n" + Wrapped(place.toolkit_options, place.width) + "\n";
  }
  return help;
}

}  // namespace qv
