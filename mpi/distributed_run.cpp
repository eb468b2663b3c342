// SPDX-License-Identifier: GPL-3.0-or-later
// The run over the ranks. Every rank makes the same collective calls in the
// same order; rank 0 alone talks to the user and puts results in place.
// In order:
//
//   Start      Comm_split_type (the ranks on each machine, for the
//              threads); Bcast: rank 0's JobStart (the plan, or the exit
//              code of a run that cannot start)
//   then, pass after pass, until every file is written or failed:
//   Deciding   per phase (references, then inputs), rounds of Exchange
//              (Alltoall, then point to point between every two ranks) and an
//              Allreduce (any rank still reading); Allgather and Gather of
//              the files that could not be read; Allreduce (an owner
//              failed); after both phases, Exchange of the decisions
//   Writing    Bcast of the part files; Allgather of the measured pieces'
//              sizes; Allgather of the pieces' sizes and
//              of the files that failed; in stream mode, point to point,
//              each rank's pieces to rank 0 in order; Gather of the piece
//              reports; Bcast of the first file that failed
//   Counts     after a failed file, Allgather of the units that count
//   and at the end:
//   Counts     Gather and Allreduce of how emitting went; point to point,
//              each rank's counts to rank 0
//   Exit       Bcast of rank 0's exit code
//
// A pass that ends early (a file could not be read, a result failed) ends
// it on every rank alike: what decides it went through a collective call.
#include "mpi/distributed_run.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "cli/cli_app.h"
#include "cli/cli_observer.h"
#include "engine/files/machine.h"
#include "engine/run/result_commit.h"
#include "engine/text/cutting_rules.h"
#include "engine/text/entity_bounds.h"
#include "mpi/deciding.h"
#include "mpi/job.h"
#include "mpi/job_counts.h"
#include "mpi/messages.h"
#include "mpi/pieces.h"
#include "mpi/plan.h"
#include "mpi/results.h"
#include "mpi/writing.h"

namespace quillmere {
namespace {

// An error as the run on one machine reports it, for the messages.
ErrorReport Report(const Status& s) {
  ErrorReport r;
  r.status = s;
  r.description = s.path().empty() ? s.message() : s.path() + ": " + s.message();
  return r;
}

class DistributedRun {
 public:
  DistributedRun(const CliOptions& c, const MpiStreams& streams, MPI_Comm comm, Env* env)
      : job_(c, streams, comm, env) {}

  int Go();

 private:
  // Collective. Rank 0 checks what the command line checks and plans the
  // files; every rank gets the plan. The exit code of a run that cannot
  // start.
  std::optional<int> Start();
  JobStart Prepare();
  // What stops the run before any file is read, alike on every rank: its
  // exit code (rank 0 tells why).
  std::optional<int> Refusal(CliObserver* observer);
  // Collective. Deciding and writing passes until every file is written
  // or failed. A failure that ends the job (the files from fatal_from_ on
  // get no result); *refused when a reference could not be read after
  // all.
  Status Passes(CliObserver* observer, bool* refused);
  // The files that could not be read in a deciding pass count for
  // nothing; true when one is a reference (rank 0 tells it).
  bool Exclude(const DecidingPass& deciding, CliObserver* observer);
  // Rank 0: what the run tells, file by file, then the end; the exit code.
  int Tell(CliObserver* observer, const Status& fatal, double seconds);
  void TellFile(size_t i, CliObserver* observer, RunSummary* summary);
  // A file past a failure that ended the job, as the run on one machine
  // tells the files left after its decision on disk failed.
  void TellGivenUp(size_t i, CliObserver* observer, RunSummary* summary);

  Job job_;
  std::map<size_t, size_t> repeat_of_;   // rank 0: a file listed again, and its first place
  std::map<size_t, Status> failures_;    // rank 0: why each excluded file failed
  size_t fatal_from_ = 0;                // the first file a failure of the job left undone
  std::unique_ptr<JobResults> results_;  // rank 0
  std::unique_ptr<JobCounts> counts_;    // --counts
  StreamSink sink_;                      // rank 0, in stream mode
  std::unique_ptr<OutputFile> removed_out_;
};

JobStart DistributedRun::Prepare() {
  JobStart start;
  const std::string problem = PrepareRunOptions(job_.cli, job_.env, &job_.options);
  if (!problem.empty()) {
    *job_.streams.err << "quillmere-mpi: " << problem << '\n';
    start.refused = true;
    start.exit_code = kExitNothingRan;
    return start;
  }
  PlanInputs in{job_.env,    &job_.options,    &job_.cut, &job_.separator, job_.streams.stdin_file,
                &job_.files, job_.TempFolder()};
  start.files = PlanFiles(in, job_.cli.files, &repeat_of_);
  return start;
}

std::optional<int> DistributedRun::Start() {
  const CliOptions& c = job_.cli;
  // Unless told: the machine's processors shared among the ranks on it,
  // no more than the rank may run on (mpirun binds a rank to one core
  // unless asked not to).
  const int sharing = job_.comm.RanksOnMachine();
  job_.UseThreads(c.threads > 0 ? c.threads
                                : std::min(UsableProcessors(), OnlineProcessors() / sharing));
  job_.separator = SeparatorFor(c.separator_mode, c.separator);
  job_.cut.mode = c.separator_mode;
  job_.cut.separator = job_.separator;
  job_.cut.cut_line_breaks = c.separator_mode != SeparatorMode::kLines && c.ignore_line_breaks;
  job_.cut.key = KeyRule(EffectiveKey(ToRunOptions(c)));
  std::string bytes;
  if (job_.comm.root()) bytes = EncodeJobStart(Prepare());
  job_.comm.Bcast(&bytes);
  JobStart start;
  if (!DecodeJobStart(bytes, &start)) {
    // The same bytes on every rank: every rank stops here.
    if (job_.comm.root())
      *job_.streams.err << "quillmere-mpi: " << DamagedMessage().message() << '\n';
    return kExitNothingRan;
  }
  if (start.refused) return start.exit_code;
  job_.plan = std::move(start.files);
  if (!job_.comm.root()) {
    // What rank 0 checked and expanded, from the plan.
    job_.options = ToRunOptions(c);
    job_.options.counts_path = c.counts_file;
    job_.options.references.clear();
    for (const FilePlan& f : job_.plan) {
      if (f.reference) job_.options.references.push_back(f.path);
    }
  }
  return std::nullopt;
}

std::optional<int> DistributedRun::Refusal(CliObserver* observer) {
  const bool root = job_.comm.root();
  // A reference that cannot be read: nothing runs.
  for (const FilePlan& f : job_.plan) {
    if (!f.reference || f.fate == FileFate::kRepeat || f.fate == FileFate::kProcess) continue;
    if (root) {
      if (!f.error.ok()) observer->OnError(Report(f.error));
      observer->OnRunRefused(RunRefusal::kNoReference);
    }
    return kExitNothingRan;
  }
  if (job_.plan.size() == job_.options.references.size()) {
    if (root) observer->OnRunRefused(RunRefusal::kNoFiles);
    return kExitNothingRan;
  }
  if (job_.options.output_mode == OutputMode::kFolder &&
      job_.env->GetFileKind(job_.options.output_folder) != FileKind::kFolder) {
    if (root) observer->OnRunRefused(RunRefusal::kNoOutputFolder);
    return kExitNothingRan;
  }
  return std::nullopt;
}

bool DistributedRun::Exclude(const DecidingPass& deciding, CliObserver* observer) {
  bool reference = false;
  for (size_t i : deciding.failed()) {
    job_.excluded.insert(i);
    reference = reference || job_.plan[i].reference;
  }
  if (reference && job_.comm.root()) {
    for (size_t i : deciding.failed()) {
      if (job_.plan[i].reference && failures_.count(i) > 0) {
        observer->OnError(Report(failures_[i]));
      }
    }
    observer->OnRunRefused(RunRefusal::kNoReference);
  }
  return reference;
}

Status DistributedRun::Passes(CliObserver* observer, bool* refused) {
  size_t from = job_.options.references.size();
  const std::string boundary(BoundaryText(job_.options.separator_mode, job_.separator));
  for (uint64_t pass = 0;; ++pass) {
    std::vector<bool> decided(job_.plan.size());
    for (size_t i = 0; i < decided.size(); ++i) decided[i] = job_.Decided(i);
    std::vector<Piece> pieces =
        AssignPieces(job_.env, &job_.plan, decided, job_.comm.rank(), job_.ranks(), boundary);
    fatal_from_ = from;
    DecidingPass deciding(&job_, &pieces, counts_ ? counts_->owned() : nullptr, pass, from);
    Status s = deciding.Run();
    if (!s.ok()) return s;
    for (auto& [file, why] : deciding.failures()) failures_.emplace(file, why);
    if (!deciding.failed().empty()) {
      // A file that could not be read counts for nothing: the rest is
      // decided again without it. A reference stops the run.
      if (counts_ != nullptr) counts_->owned()->DropPass(pass);
      *refused = Exclude(deciding, observer);
      if (*refused) return Status::Ok();
      continue;
    }
    std::optional<size_t> failed;
    WritingPass writing(&job_, &pieces, &deciding.answers(), &deciding.lengths(), results_.get(),
                        &sink_, &failures_);
    s = writing.Run(from, &failed);
    if (!s.ok()) return s;
    if (!failed.has_value()) return Status::Ok();
    if (counts_ != nullptr) counts_->KeepBefore(*failed, pass, from, pieces);
    job_.excluded.insert(*failed);
    from = *failed + 1;
  }
}

int DistributedRun::Go() {
  if (std::optional<int> early = Start()) return *early;
  const bool root = job_.comm.root();
  const auto started = std::chrono::steady_clock::now();
  CliObserver observer("quillmere-mpi", *job_.streams.err, job_.cli, nullptr, nullptr);
  if (std::optional<int> refused = Refusal(&observer)) return *refused;
  if (root) {
    results_ = std::make_unique<JobResults>(&job_);
    sink_.kept = job_.streams.stdout_file;
    if (job_.stream() && job_.cli.save_removed) {
      removed_out_ = std::make_unique<OutputFile>(job_.env, job_.cli.removed_file);
      removed_out_->derive_permissions_from(job_.ListedInputs());
      sink_.removed = removed_out_.get();
    }
  }
  if (!job_.options.counts_path.empty()) counts_ = std::make_unique<JobCounts>(&job_);
  bool refused = false;
  const Status fatal = Passes(&observer, &refused);
  if (refused) return kExitNothingRan;
  if (counts_ != nullptr && fatal.ok()) counts_->Write();
  int code = kExitOk;
  if (root) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    code = Tell(&observer, fatal, seconds);
  }
  counts_.reset();
  return static_cast<int>(job_.comm.Share(static_cast<uint64_t>(code)));
}

void DistributedRun::TellFile(size_t i, CliObserver* observer, RunSummary* summary) {
  const size_t references = job_.options.references.size();
  const int inputs = static_cast<int>(job_.plan.size() - references);
  const FilePlan& f = job_.plan[i];
  JobResults::Result& r = (*results_)[i];
  FileResult fr = r.result;
  fr.input = f.listed;
  if (f.fate == FileFate::kRepeat) {
    const std::string& first = job_.plan[repeat_of_[i]].listed;
    observer->OnNotice(RunNotice::ListedTwice(
        f.listed, first, ListedAsOtherName(job_.env, job_.options, first, f.listed)));
    fr.outcome = FileOutcome::kRepeat;
  } else {
    observer->OnFileStarted(static_cast<int>(i - references) + 1, inputs, f.listed);
    for (const RunNotice& notice : r.notices) observer->OnNotice(notice);
    if (f.fate != FileFate::kProcess) {
      if (!f.error.ok()) observer->OnError(Report(f.error));
      fr = FileResult();
      fr.input = f.listed;
      fr.outcome = FileOutcome::kSkipped;
      fr.bytes = f.tested;
      observer->OnFileSkipped(f.listed);
      ClearStaleOutputs(job_.env, r.paths);
    } else if (job_.excluded.count(i) > 0) {
      if (failures_.count(i) > 0) observer->OnError(Report(failures_[i]));
      fr.outcome = FileOutcome::kFailed;
      fr.written = PerKind<std::string>();
    }
  }
  observer->OnFileFinished(fr);
  summary->Add(std::move(fr));
}

void DistributedRun::TellGivenUp(size_t i, CliObserver* observer, RunSummary* summary) {
  FileResult fr;
  fr.input = job_.plan[i].listed;
  fr.outcome = FileOutcome::kFailed;
  observer->OnFileFinished(fr);
  summary->Add(std::move(fr));
}

int DistributedRun::Tell(CliObserver* observer, const Status& fatal, double seconds) {
  RunSummary summary;
  summary.ran = true;
  bool fatal_told = fatal.ok();
  for (size_t i = job_.options.references.size(); i < job_.plan.size(); ++i) {
    if (fatal.ok() || i < fatal_from_) {
      TellFile(i, observer, &summary);
      continue;
    }
    if (job_.plan[i].fate == FileFate::kRepeat) continue;
    // Told where it struck: before the first file it left undone.
    if (!fatal_told) observer->OnError(Report(fatal));
    fatal_told = true;
    TellGivenUp(i, observer, &summary);
  }
  if (!sink_.failure.ok()) {
    observer->OnError(Report(sink_.failure));
    ++summary.failed;
  }
  if (counts_ != nullptr && fatal.ok()) {
    const Status& s = counts_->status();
    if (!s.ok()) {
      // Told under the name the user knows.
      observer->OnError(Report(s.WithPath(job_.options.counts_path)));
      ++summary.failed;
    } else if (counts_->saturated()) {
      RunNotice notice;
      notice.kind = RunNotice::Kind::kCountsSaturated;
      notice.wanted = job_.options.counts_path;
      observer->OnNotice(notice);
    }
  }
  observer->OnRunDone();
  observer->OnRunFinished(summary);
  if (removed_out_ != nullptr) {
    Status s = removed_out_->Commit();
    if (!s.ok()) {
      observer->Tell(s);
      ++summary.failed;
    }
  }
  if (!fatal_told) {
    observer->Tell(fatal);
    ++summary.failed;
  }
  if (job_.cli.stats) {
    *job_.streams.err << StatsLine(summary, !job_.options.references.empty(), seconds) << '\n';
  }
  return ExitCodeOf(summary);
}

}  // namespace

std::string MpiHelpText() {
  std::string text = HelpText();
  for (size_t at; (at = text.find("quillmere-cli")) != std::string::npos;) {
    text.replace(at, 13, "quillmere-mpi");
  }
  const size_t usage_end = text.find('\n');
  text.insert(usage_end + 1,
              "Run under MPI: mpirun -np N quillmere-mpi [OPTION]... FILE...; each rank\n"
              "reads a share of the FILEs and decides the entities of its share of the\n"
              "keys. The FILEs and the results' folders must be readable and writable by\n"
              "every rank; --temp-dir, --memory and --threads are each rank's own (by\n"
              "default a rank takes its machine's processors shared among the ranks on\n"
              "it). No rank shows a progress line: --progress and --no-progress change\n"
              "nothing.\n");
  // Every rank's work on disk goes to its own temporary folder.
  const std::string cli_temp =
      "                            results' folder; with standard output, $TMPDIR\n"
      "                            or /tmp)\n";
  const size_t temp = text.find(cli_temp);
  if (temp != std::string::npos) {
    text.replace(temp, cli_temp.size(), "                            rank's $TMPDIR, or /tmp)\n");
  }
  return text;
}

int RunDistributed(const CliOptions& options, const MpiStreams& streams, MPI_Comm comm, Env* env) {
  DistributedRun run(options, streams, comm, env);
  return run.Go();
}

}  // namespace quillmere
