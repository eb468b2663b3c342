// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpi/plan.h"

#include <unordered_map>

#include "engine/run/input_probe.h"
#include "engine/run/result_names.h"
#include "engine/text/block_source.h"
#include "engine/text/entity_bounds.h"
#include "mpi/pieces.h"

namespace quillmere {
namespace {

Status NamedBy(const Status& s, const std::string& name) { return s.ok() ? s : s.WithPath(name); }

// Reads a stream (standard input, a FIFO, a device) once, into a private
// file of rank 0 that only rank 0 reads; false when that failed (told in
// the plan).
bool CopyStream(const PlanInputs& in, SequentialFile* stream, FilePlan* f) {
  std::unique_ptr<WritableFile> copy;
  Status s =
      in.job_files->NewPrivateFile(in.temp_folder, PrivateKind::kSpill, "stdin", &f->path, &copy);
  if (!s.ok()) {
    f->fate = FileFate::kOpenFailed;
    f->error = NamedBy(s, in.temp_folder);
    return false;
  }
  std::string buffer(size_t{1} << 20, '\0');
  for (;;) {
    size_t got = 0;
    s = stream->Read(buffer.size(), buffer.data(), &got);
    if (!s.ok() || got == 0) break;
    s = NamedBy(copy->Append(std::string_view(buffer.data(), got)), in.temp_folder);
    if (!s.ok()) break;
  }
  if (s.ok()) s = NamedBy(copy->Close(), in.temp_folder);
  if (!s.ok()) {
    f->fate = FileFate::kTestFailed;
    f->error = s;
    return false;
  }
  return true;
}

// Probes the file and tests it for two entities, as the run on one
// machine does (engine/run/input_probe.h).
void PlanFile(const PlanInputs& in, FilePlan* f) {
  const bool lines = in.options->separator_mode == SeparatorMode::kLines;
  FileInfo info;
  const bool stream = f->listed != kStdinName && in.options->read_streams &&
                      in.options->output_mode != OutputMode::kOverwrite &&
                      in.env->GetFileInfo(f->listed, &info).ok() && info.stream;
  if (f->listed == kStdinName) {
    if (!CopyStream(in, in.stdin_file, f)) return;
  } else if (stream) {
    // Read as the run on one machine reads it, once; the ranks read the copy.
    std::unique_ptr<SequentialFile> reader;
    const Status s = in.env->NewStreamReader(f->listed, &reader);
    if (!s.ok()) {
      f->fate = FileFate::kOpenFailed;
      f->error = s;
      return;
    }
    if (!CopyStream(in, reader.get(), f)) return;
  } else {
    (void)in.env->GetFileStamp(f->listed, &f->stamp);
  }
  ProbedInput probed = ProbeInput(in.env, f->path, f->listed, lines || f->reference);
  switch (probed.outcome) {
    case ProbedInput::Outcome::kOpened:
      break;
    case ProbedInput::Outcome::kMissing:
    case ProbedInput::Outcome::kOpenFailed:
      f->fate = FileFate::kOpenFailed;
      f->error = probed.failure;
      return;
    case ProbedInput::Outcome::kReadFailed:
      f->fate = FileFate::kTestFailed;
      f->error = probed.failure;
      return;
  }
  f->size = probed.size;
  f->encoding = probed.encoding;
  BlockSource source(probed.text.get(), *in.cut, kBlockBytes);
  source.set_entity_limit(in.options->memory_budget);
  UnitBatch batch;
  const EntityTest test = TestForTwoEntities(
      &source, *in.cut, f->reference, f->listed, [&] { return &batch; }, [](UnitBatch*, bool) {});
  f->tested = test.bytes_read;
  f->eol = ResultLineEnd(*in.options, test.line_end);
  if (test.verdict == EntityTest::Verdict::kReadFailed) {
    f->fate = FileFate::kTestFailed;
    f->error = test.failure;
    return;
  }
  if (test.verdict == EntityTest::Verdict::kTooFew) {
    f->fate = FileFate::kSkipped;
    return;
  }
  // A stream's copy is rank 0's alone; UTF-16 has two bytes to a
  // character, which a share's start may split; whether a line feed ends a
  // CSV record depends on every quote before it.
  f->splittable = f->path == f->listed && f->encoding != TextEncoding::kUtf16Le &&
                  !in.cut->key.csv() &&
                  FoundFromAnywhere(BoundaryText(in.options->separator_mode, *in.separator));
}

}  // namespace

std::vector<FilePlan> PlanFiles(const PlanInputs& in, const std::vector<std::string>& inputs,
                                std::map<size_t, size_t>* repeat_of) {
  std::vector<std::string> all = in.options->references;
  all.insert(all.end(), inputs.begin(), inputs.end());
  std::vector<FilePlan> files(all.size());
  std::unordered_map<std::string, size_t> identities;
  for (size_t i = 0; i < all.size(); ++i) {
    FilePlan& f = files[i];
    f.listed = all[i];
    f.path = all[i];
    f.reference = i < in.options->references.size();
    auto [first, fresh] = identities.emplace(in.env->FileIdentity(f.listed), i);
    if (!fresh) {
      f.fate = FileFate::kRepeat;
      (*repeat_of)[i] = first->second;
      continue;
    }
    PlanFile(in, &f);
  }
  return files;
}

}  // namespace quillmere
