/*
 * Prints the text that leads up to the first prompt of an archive run, all of it to standard
 * output, and only reads its two arguments. prepareRun calls it after locateCollection, since the
 * paths shown are built from state.mainDir, state.docsFound and state.documentsPath. It asks the
 * question but does not take the answer: prepareRun reads that once this returns.
 */
#include "driver/archive_page.h"

#include <string>

#include "archive/entry_name.h"
#include "archive/update_archive.h"
#include "driver/archive_run.h"
#include "run/dialogue.h"
#include "run/run_state.h"

namespace zoma {
namespace {

void line(const std::string& text) { sayLine(stdout, text.c_str()); }

// Which archives go where.
void showArchives(const ArchiveRun& run, const RunState& state) {
  if (run.count == 1) {
    line("This tool applies the update archive " + quotedPath(run.archive->path));
    line("to the ZOMA collection in " + quotedPath(state.mainDir) + ".");
    // Both branches break off in mid-sentence here; the shared last line of the page completes
    // either wording, so the three must be changed together.
    line("It unpacks the archive into the collection's ``update'' directory and runs");
  } else {
    line("This tool applies " + std::to_string(run.count) + " update archives, one after another, each only after");
    line("the one before succeeded, to the ZOMA collection in " + quotedPath(state.mainDir) + ":");
    // run.chain is null by default and is followed only in this branch; runChain sets it together
    // with count, so a count above 1 comes with its list.
    for (std::size_t i = 0; i < run.count; ++i)
      line("  " + std::to_string(i + 1) + ". " + quotedPath((*run.chain)[i].path));
    line("It unpacks each archive into the collection's ``update'' directory and runs");
  }
  line("the update script it holds there, just as if you had unzipped it by hand.");
}

// What to read first, where the results go and how to take an update back.
void showAfterwards(const RunState& state) {
  std::string documents = state.documentsPath.text();
  // A found path is relative to the update directory, so its leading "../" (three characters)
  // gives way to the main directory: "../docs" with mainDir "/zoma" becomes "/zoma/docs". If
  // nothing was found, or the path starts otherwise, the default name under mainDir is shown.
  documents = state.docsFound && documents.rfind("../", 0) == 0 ? state.mainDir + "/" + documents.substr(3)
                                                                   : state.mainDir + "/" + kDocumentsDirName;
  line("To see exactly what this tool will do to the ZOMA, preview it first with");
  line("``zoma-update --dry-run'' and the same archives, or read the update script");
  line("``UpdateXY.zom'' in the archive.  It contains explanations as to why certain");
  line("tunes are being replaced, deleted, etc.  After a successful run the script");
  line("resides in " + quotedPath(documents) + "; a run that counts errors lists");
  line("them in ``ErrorsXY.zom'' in " + quotedPath(state.mainDir + "/" + kUpdateDirName) + ".");
  line("An update is taken back with ``zoma-update --undo'' in the main ZOMA directory.");
}

}  // namespace

void showArchivePage(const ArchiveRun& run, const RunState& state) {
  if (run.number == 1) {
    showArchives(run, state);
    lineEnd(stdout);
    showAfterwards(state);
    lineEnd(stdout);
    line("(Don't forget to backup your ZOMA!)");
  }
  lineEnd(stdout);
  // The name goes through shownName alone, without the quotes and the system path form that
  // quotedPath gives on the page above.
  std::string applying = "Applying " + shownName(run.archive->path);
  if (run.count > 1) applying += " (" + std::to_string(run.number) + " of " + std::to_string(run.count) + ")";
  line(applying);
  askToContinue(stdout);
}

}  // namespace zoma
