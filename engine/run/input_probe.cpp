// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/input_probe.h"

#include <cerrno>

namespace quillmere {

ProbedInput ProbeInput(Env* env, const std::string& path, const std::string& name,
                       bool missing_fails) {
  ProbedInput in;
  auto failed = [&](ProbedInput::Outcome outcome, const Status& s) {
    ProbedInput out;
    out.outcome = outcome;
    out.failure = s.WithPath(name);
    return out;
  };
  switch (env->GetFileKind(path)) {
    case FileKind::kMissing: {
      // A name that leads nowhere for another reason than its absence (a
      // loop of links, a folder that may not be searched) is told as the
      // system tells it; one that appeared meanwhile counts as missing.
      std::unique_ptr<SequentialFile> raw;
      const Status s = env->NewSequentialFile(path, &raw);
      if (!s.ok() && s.error_number() != ENOENT) {
        return failed(ProbedInput::Outcome::kOpenFailed, s);
      }
      if (!missing_fails) return in;
      return failed(ProbedInput::Outcome::kOpenFailed, Status::FromErrno(ENOENT, name));
    }
    case FileKind::kFolder:
      return failed(ProbedInput::Outcome::kOpenFailed, Status::FromErrno(EISDIR, name));
    case FileKind::kOther:
      return failed(ProbedInput::Outcome::kOpenFailed,
                    Status::Error(Status::Code::kNotAFile, "Bad file mode", name));
    case FileKind::kRegular:
      break;
  }
  (void)env->GetFileSize(path, &in.size);
  std::unique_ptr<SequentialFile> raw;
  Status s = env->NewSequentialFile(path, &raw);
  if (!s.ok()) return failed(ProbedInput::Outcome::kOpenFailed, s);
  OpenedText text;
  s = OpenText(std::move(raw), &text);
  if (!s.ok()) return failed(ProbedInput::Outcome::kReadFailed, s);
  in.outcome = ProbedInput::Outcome::kOpened;
  in.text = std::move(text.file);
  in.encoding = text.encoding;
  return in;
}

EntityTest TestForTwoEntities(BlockSource* source, const CutOptions& cut, bool reference,
                              const std::function<UnitBatch*()>& take,
                              const std::function<void(UnitBatch*, bool filled)>& done) {
  size_t entities = 0;
  while (entities < 2) {
    UnitBatch* batch = take();
    if (!source->Next(batch)) {
      done(batch, false);
      break;
    }
    batch->Cut(cut, batch->last);
    batch->is_cut = true;
    entities += batch->entities;
    done(batch, true);
  }
  EntityTest test;
  test.bytes_read = source->bytes_read();
  test.failure = source->status();
  if (!test.failure.ok()) {
    test.verdict = EntityTest::Verdict::kReadFailed;
  } else if (entities >= 2 || reference) {
    // A reference holds its entities however few they are.
    test.verdict = EntityTest::Verdict::kProcess;
  }
  return test;
}

Status ChangedWhileRead(const std::string& path) {
  return Status::Error(Status::Code::kIoError, "The file was changed while it was read", path);
}

}  // namespace quillmere
