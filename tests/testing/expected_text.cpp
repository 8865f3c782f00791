/*
 * Builds the exact text that tests expect from the tool, and converts captured output for
 * comparison. instructions() serves both as expected text and as the search key with which
 * outline() and asArchiveRun() find the page in real output, so a single differing character keeps
 * them from replacing it. asArchiveRun() joins the other parts: it swaps that page for
 * archivePage() and passes what follows through inFull().
 */
#include "testing/expected_text.h"

#include <cstdio>
#include <utility>

namespace zoma::testing {

// The text ends right after the prompt, without a newline. documents must match what the run
// printed, or outline() leaves the page in place.
std::string instructions(const std::string& documents) {
  return "\nZOMA Update Tool   Version 2.8.2\n\n"
         "For this tool to work correctly, you must unzip/copy the desired update\n"
         "directly within the ZOMA main directory (named ``Tunebank'' if you haven't\n"
         "renamed it).  Once you have done this your directory structure should have\n"
         "a similar path as the following:    Tunebank/update/\n"
         "The device can vary as well as the name of the main ZOMA directory.\n"
         "In addition, the main ZOMA directory doesn't have to be at the root of\n"
         "the selected device.\n"
         "\n"
         "To see exactly what this tool will do to the ZOMA, you can view the file\n"
         "``UpdateXY.zom'' (where XY stands for the update number).  That file is\n"
         "used for input, but it is written for you to view as well.  It contains\n"
         "explanations as to why certain tunes are being replaced, deleted, etc.\n"
         "The file ``UpdateXY.zom'' will reside in the ``" + documents + "'' directory after\n"
         "the tool terminates successfully.  All files in the update directory will\n"
         "be removed except the executables.  We recommend that after you unzip the\n"
         "collection that you first listen to the tunes before running this tool.\n"
         "Otherwise, you might have to spend a little more time searching for them\n"
         "within the massive collection (you can always re-unzip it later though).\n"
         "\n"
         "Finally, you must run the tool from within the update directory.\n"
         "(Don't forget to backup your ZOMA!)  Do you wish to continue? (y/n) : ";
}

// number counts from 1 and must not exceed the size of archives, which therefore cannot be empty.
// For the second of three archives named b.zip, the line reads "Applying b.zip (2 of 3)"; a single
// archive gets no count.
std::string archivePage(const std::string& mainDir, const std::vector<std::string>& archives, std::size_t number) {
  std::string named = "Applying " + archives[number - 1];
  if (archives.size() > 1)
    named += " (" + std::to_string(number) + " of " + std::to_string(archives.size()) + ")";
  named += "\nDo you wish to continue? (y/n) : ";
  // Later archives show only their own line and prompt, since the banner and the page appear once
  // per run.
  if (number > 1) return "\n" + named;
  std::string text = "\nZOMA Update Tool   Version 2.8.2\n\n";
  if (archives.size() == 1) {
    text += "This tool applies the update archive ``" + archives[0] + "''\n"
            "to the ZOMA collection in ``" + mainDir + "''.\n"
            "It unpacks the archive into the collection's ``update'' directory and runs\n";
  } else {
    text += "This tool applies " + std::to_string(archives.size()) +
            " update archives, one after another, each only after\n"
            "the one before succeeded, to the ZOMA collection in ``" + mainDir + "'':\n";
    for (std::size_t i = 0; i < archives.size(); ++i)
      text += "  " + std::to_string(i + 1) + ". ``" + archives[i] + "''\n";
    text += "It unpacks each archive into the collection's ``update'' directory and runs\n";
  }
  return text +
         "the update script it holds there, just as if you had unzipped it by hand.\n"
         "\n"
         "To see exactly what this tool will do to the ZOMA, preview it first with\n"
         "``zoma-update --dry-run'' and the same archives, or read the update script\n"
         "``UpdateXY.zom'' in the archive.  It contains explanations as to why certain\n"
         "tunes are being replaced, deleted, etc.  After a successful run the script\n"
         "resides in ``" + mainDir + "/DOCUMENTS''; a run that counts errors lists\n"
         "them in ``ErrorsXY.zom'' in ``" + mainDir + "/update''.\n"
         "An update is taken back with ``zoma-update --undo'' in the main ZOMA directory.\n"
         "\n"
         "(Don't forget to backup your ZOMA!)\n"
         "\n" + named;
}

// With mainDir /z, ``../DOCUMENTS'' becomes ``/z/DOCUMENTS'' and ``Errors07.zom'' becomes
// ``/z/update/Errors07.zom''. The opening quotes are part of each pattern, so the same words
// elsewhere in the text stay as they are.
std::string inFull(const std::string& text, const std::string& mainDir) {
  std::string full = text;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"``../", "``" + mainDir + "/"},
                                 {"``Errors", "``" + mainDir + "/update/Errors"}}) {
    // The search resumes behind the inserted text. A mainDir that itself starts with ../ would
    // otherwise match again at the same place without end.
    for (std::size_t at = 0; (at = full.find(from, at)) != std::string::npos; at += to.size()) full.replace(at, from.size(), to);
  }
  return full;
}

std::string asArchiveRun(const std::string& out, const std::string& mainDir,
                         const std::vector<std::string>& archives, std::size_t number) {
  // The banner, and a preview's notice after it, come once, before the page.
  const std::string banner = "\nZOMA Update Tool   Version 2.8.2\n\n";
  // The page is searched for without its banner, because a notice may stand between the two.
  const std::string body = instructions().substr(banner.size());
  std::size_t at = out.find(body);
  // Output without the page is returned unchanged, its paths included.
  if (at == std::string::npos) return out;
  std::string shown = archivePage(mainDir, archives, number);
  // For the first archive, everything ahead of the page is kept from out, banner included, so the
  // banner of archivePage() is cut off to avoid showing it twice. For a later archive that leading
  // part is dropped.
  if (number == 1) shown = out.substr(0, at) + shown.substr(banner.size());
  return shown + inFull(out.substr(at + body.size()), mainDir);
}

std::string progress(std::initializer_list<int> shown) {
  std::string text = "Working :   0%";
  char step[16];
  for (int percent : shown) {
    // Four backspaces take back the four characters of the previous figure, which the width of 3
    // plus the percent sign keeps constant: 5 is written as "  5%" over "  0%".
    std::snprintf(step, sizeof step, "\b\b\b\b%3d%%", percent);
    text += step;
  }
  return text + "\b\b\b\b100%\n\n";
}

std::string outline(const std::string& out, const std::string& documents) {
  std::string text = out;
  std::string page = instructions(documents);
  // Only a page at the very start counts; output with anything before it keeps its page.
  if (text.compare(0, page.size(), page) == 0) text.replace(0, page.size(), "<dialogue>");
  size_t start = text.find("Working : ");
  // Searching from start skips an earlier "100%" in the text. If no counter was found, start is
  // npos and this search fails too.
  size_t end = text.find("100%\n\n", start);
  // The 6 is the length of "100%" and its two newlines, which belong to the replaced part. A
  // counter that never reached 100% stays visible in the outline.
  if (start != std::string::npos && end != std::string::npos)
    text.replace(start, end + 6 - start, "<progress>");
  return text;
}

std::string successText(const std::string& documents) {
  return "Update was successful! Update directory is no longer needed.\n\n"
         "P.S. - Check the update file in the ``" + documents + "'' directory for\n"
         "answers as to why certain tunes were added (if concerned).\n";
}

// The wording is the same for every count, so 1 gives "1 errors encountered."
std::string errorSummary(int count, const std::string& errorsName) {
  return std::to_string(count) + " errors encountered.\n"
         "Please read ``" + errorsName + "'', and ``Readme.1st'' in the update archive.\n"
         "Email the ZOMA maintainers (address in ``Readme.1st'') if you encounter any unsolvable problems.\n";
}

}  // namespace zoma::testing
