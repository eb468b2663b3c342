// SPDX-License-Identifier: GPL-3.0-or-later
// Files read and written at offsets through the Env, as the ranks of a job
// read their shares and write their pieces, and their faults.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "engine/files/env.h"
#include "tests/support/fault_env.h"
#include "tests/support/temp_folder.h"

namespace quillmere {
namespace {

std::string ReadAt(RandomAccessFile* file, uint64_t offset, size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  EXPECT_TRUE(file->Read(offset, n, out.data(), &got).ok());
  out.resize(got);
  return out;
}

TEST(EnvOffsets, ReadAtAnyOffset) {
  TempFolder t;
  const std::string path = t.Write("a.txt", "0123456789");
  std::unique_ptr<RandomAccessFile> file;
  ASSERT_TRUE(Env::Default()->NewRandomAccessFile(path, &file).ok());
  EXPECT_EQ(ReadAt(file.get(), 3, 4), "3456");
  EXPECT_EQ(ReadAt(file.get(), 0, 2), "01");
  EXPECT_EQ(ReadAt(file.get(), 8, 10), "89");
  EXPECT_EQ(ReadAt(file.get(), 10, 4), "");
  EXPECT_EQ(ReadAt(file.get(), 100, 4), "");
}

TEST(EnvOffsets, WritersEachWriteTheirOwnPart) {
  TempFolder t;
  const std::string path = t.Write("r.txt", "SIG");
  std::unique_ptr<RandomWriteFile> a, b;
  ASSERT_TRUE(Env::Default()->OpenRandomWriteFile(path, &a).ok());
  ASSERT_TRUE(Env::Default()->OpenRandomWriteFile(path, &b).ok());
  // Out of order, from two openings, past the end: nothing is truncated.
  EXPECT_TRUE(b->Write(6, "world").ok());
  EXPECT_TRUE(a->Write(3, "hi ").ok());
  EXPECT_TRUE(a->Sync().ok());
  EXPECT_TRUE(a->Close().ok());
  EXPECT_TRUE(b->Close().ok());
  EXPECT_FALSE(b->Write(0, "x").ok());
  EXPECT_EQ(TempFolder::Read(path), "SIGhi world");
}

TEST(EnvOffsets, OnlyExistingRegularFiles) {
  TempFolder t;
  std::unique_ptr<RandomWriteFile> w;
  std::unique_ptr<RandomAccessFile> r;
  // Nothing is created for a writer.
  EXPECT_EQ(Env::Default()->OpenRandomWriteFile(t / "missing", &w).code(), Status::Code::kNotFound);
  EXPECT_EQ(TempFolder::Read(t / "missing"), "<missing>");
  EXPECT_EQ(Env::Default()->NewRandomAccessFile(t / "missing", &r).code(), Status::Code::kNotFound);
  EXPECT_FALSE(Env::Default()->OpenRandomWriteFile(t.path(), &w).ok());
  EXPECT_FALSE(Env::Default()->NewRandomAccessFile(t.path(), &r).ok());
  // A FIFO would block a reader: refused at once.
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(Env::Default()->NewRandomAccessFile(t / "fifo", &r).code(), Status::Code::kNotAFile);
}

TEST(EnvOffsets, FaultsAtOffsets) {
  TempFolder t;
  const std::string in = t.Write("in.txt", std::string(100, 'a'));
  const std::string out = t.Write("out.txt", "");
  FaultEnv env;
  env.FailReadAfter("in.txt", 40, EIO);
  env.FailWriteAfter("out.txt", 50, ENOSPC, /*short_write=*/true);
  env.FailSync("out.txt", EIO);

  std::unique_ptr<RandomAccessFile> r;
  ASSERT_TRUE(env.NewRandomAccessFile(in, &r).ok());
  EXPECT_EQ(ReadAt(r.get(), 30, 20), std::string(10, 'a'));  // up to the limit
  char scratch[8];
  size_t got = 0;
  EXPECT_EQ(r->Read(40, 8, scratch, &got).code(), Status::Code::kIoError);
  EXPECT_EQ(r->Read(0, 8, scratch, &got).code(), Status::Code::kOk);

  // The limit is an offset, whoever writes: another opening, another
  // process, meets it at the same place.
  std::unique_ptr<RandomWriteFile> w1, w2;
  ASSERT_TRUE(env.OpenRandomWriteFile(out, &w1).ok());
  ASSERT_TRUE(env.OpenRandomWriteFile(out, &w2).ok());
  EXPECT_TRUE(w1->Write(0, std::string(30, 'x')).ok());
  EXPECT_TRUE(w2->Write(30, std::string(10, 'y')).ok());
  EXPECT_EQ(w2->Write(40, std::string(20, 'z')).code(), Status::Code::kNoSpace);
  EXPECT_EQ(TempFolder::Read(out), std::string(30, 'x') + std::string(10, 'y') + "zzzzzzzzzz");
  EXPECT_EQ(w1->Sync().code(), Status::Code::kIoError);

  env.FailOpenRead("in.txt", EACCES);
  EXPECT_EQ(env.NewRandomAccessFile(in, &r).code(), Status::Code::kPermissionDenied);
}

}  // namespace
}  // namespace quillmere
