// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/input_probe.h"

#include <cerrno>

#include "engine/run/result_names.h"

namespace quillmere {
namespace {

ProbedInput Failed(ProbedInput::Outcome outcome, const Status& s, const std::string& name) {
  ProbedInput out;
  out.outcome = outcome;
  out.failure = s.WithPath(name);
  return out;
}

}  // namespace

ProbedInput ProbeInput(Env* env, const std::string& path, const std::string& name,
                       bool missing_fails, bool read_streams) {
  using Outcome = ProbedInput::Outcome;
  std::unique_ptr<SequentialFile> raw;
  ProbedInput in;
  switch (env->GetFileKind(path)) {
    case FileKind::kMissing: {
      // A name that leads nowhere for another reason than its absence (a
      // loop of links, a folder that may not be searched) is told as the
      // system tells it; one that appeared meanwhile counts as missing.
      const Status s = env->NewSequentialFile(path, &raw);
      if (!s.ok() && s.error_number() != ENOENT) return Failed(Outcome::kOpenFailed, s, name);
      if (!missing_fails) return in;
      return Failed(Outcome::kOpenFailed, Status::FromErrno(ENOENT, name), name);
    }
    case FileKind::kFolder:
      return Failed(Outcome::kOpenFailed, Status::FromErrno(EISDIR, name), name);
    case FileKind::kOther: {
      FileInfo info;
      const bool stream = env->GetFileInfo(path, &info).ok() && info.stream;
      if (!stream || !read_streams) {
        return Failed(Outcome::kOpenFailed,
                      Status::Error(Status::Code::kNotAFile, "Bad file mode", name), name);
      }
      const Status s = env->NewStreamReader(path, &raw);
      if (!s.ok()) return Failed(Outcome::kOpenFailed, s, name);
      break;
    }
    case FileKind::kRegular: {
      (void)env->GetFileSize(path, &in.size);
      const Status s = env->NewSequentialFile(path, &raw);
      if (!s.ok()) return Failed(Outcome::kOpenFailed, s, name);
      break;
    }
  }
  OpenedText text;
  const Status s = OpenText(std::move(raw), &text);
  if (!s.ok()) return Failed(Outcome::kReadFailed, s, name);
  in.outcome = Outcome::kOpened;
  in.text = std::move(text.file);
  in.encoding = text.encoding;
  return in;
}

EntityTest TestForTwoEntities(BlockSource* source, const CutOptions& cut, bool reference,
                              const std::string& name, const std::function<UnitBatch*()>& take,
                              const std::function<void(UnitBatch*, bool filled)>& done) {
  size_t entities = 0;
  std::string_view line_end;
  while (entities < 2) {
    UnitBatch* batch = take();
    if (!source->Next(batch)) {
      done(batch, false);
      break;
    }
    // A header's line end is the file's first.
    if (line_end.empty()) line_end = source->header_line_end();
    if (line_end.empty()) line_end = FirstLineEnd(std::string_view(batch->data(), batch->size()));
    batch->Cut(cut, batch->last);
    batch->is_cut = true;
    entities += batch->entities;
    done(batch, true);
  }
  EntityTest test;
  test.bytes_read = source->bytes_read();
  test.line_end = line_end;
  test.failure = BlockFailure(*source, name);
  if (!test.failure.ok()) {
    test.verdict = EntityTest::Verdict::kReadFailed;
  } else if (entities >= 2 || reference) {
    // A reference holds its entities however few they are.
    test.verdict = EntityTest::Verdict::kProcess;
  }
  return test;
}

Status BlockFailure(const BlockSource& source, const std::string& name) {
  const Status& s = source.status();
  return s.ok() || !s.path().empty() ? s : s.WithPath(name);
}

Status ChangedWhileRead(const std::string& path) {
  return Status::Error(Status::Code::kIoError, "The file was changed while it was read", path);
}

uint64_t InputBytes(Env* env, const std::vector<std::string>& inputs, bool* known) {
  uint64_t total = 0;
  *known = true;
  for (const std::string& input : inputs) {
    // A FIFO or a device has no length to tell, whatever its size says;
    // nor has standard input, whose size cannot be had.
    const FileKind kind = env->GetFileKind(input);
    uint64_t bytes = 0;
    if (kind == FileKind::kOther) {
      *known = false;
    } else if (env->GetFileSize(input, &bytes).ok()) {
      total += bytes;
    } else if (kind == FileKind::kRegular) {
      *known = false;
    }
  }
  return total;
}

}  // namespace quillmere
