// The registry around a replacement: detaching a file's documents, waiting for readers of the
// old map, and putting the documents back or registering the saved file.
#include "fileio/detached_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "fileio/document.h"
#include "save_fixtures.h"
#include "temp_dir.h"

using namespace quorlix;
using namespace quorlix::fileio;
using namespace quorlix::fileio::testing;

namespace {

const MapReleaseWait kShortWait{std::chrono::milliseconds(100), std::chrono::milliseconds(2)};

TEST(DetachFileDocuments, OtherSpellingsFirstAndCancelled) {
  TempDir dir;
  Documents documents;
  auto path = dir.write("doc.txt", "x\n");
  auto link = dir.file("link.txt");
  std::filesystem::create_symlink(path, link);
  auto unrelated_path = dir.write("other.txt", "y\n");
  auto a = open_document(documents, path, TextEncoding::Utf8);
  auto b = open_document(documents, link, TextEncoding::Utf8);
  auto c = open_document(documents, unrelated_path, TextEncoding::Utf8);
  auto guard = documents.lock();
  auto detached = detach_file_documents(**guard, path);
  ASSERT_EQ(detached.size(), 2u);
  EXPECT_EQ(detached[0].key, link);
  EXPECT_EQ(detached[1].key, path);
  EXPECT_TRUE(a->cancel->load());
  EXPECT_TRUE(b->cancel->load());
  EXPECT_FALSE(c->cancel->load());
  EXPECT_EQ((*guard)->size(), 1u);
}

// A hard link names the old file after a save that renames the new one into place, so its
// document stays; a save in place changes the file under that name too.
TEST(DetachFileDocuments, HardLinkOnlyWhenWrittenInPlace) {
  TempDir dir;
  Documents documents;
  auto path = dir.write("doc.txt", "x\n");
  auto hard = dir.file("hard.txt");
  std::filesystem::create_hard_link(path, hard);
  open_document(documents, path, TextEncoding::Utf8);
  open_document(documents, hard, TextEncoding::Utf8);
  auto guard = documents.lock();
  auto renamed = detach_file_documents(**guard, path);
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_EQ(renamed[0].key, path);
  EXPECT_TRUE((*guard)->contains(hard));
  auto in_place = detach_file_documents(**guard, path, true);
  ASSERT_EQ(in_place.size(), 1u);
  EXPECT_EQ(in_place[0].key, hard);
}

TEST(WaitForMapRelease, SharedRecordAndOutsideHolders) {
  TempDir dir;
  Documents documents;
  auto path = dir.write("doc.txt", "x\n");
  auto doc = open_document(documents, path, TextEncoding::Utf8);
  // Two keys sharing one record, as after a save: nobody else reads, so no wait.
  insert_document(**documents.lock(), dir.file("./doc.txt"), doc);
  std::weak_ptr<const MappedFile> map = doc->file;
  doc.reset();
  {
    auto guard = documents.lock();
    auto detached = detach_file_documents(**guard, path);
    ASSERT_EQ(detached.size(), 2u);
    // No time to wait at all, and still released: the first look found no other holder.
    EXPECT_EQ(wait_for_map_release(detached, MapReleaseWait{std::chrono::nanoseconds(0), std::chrono::milliseconds(2)}),
              MapRelease::Released);
    EXPECT_FALSE(detached[0].document->file) << "the records let go of the old map at once";
    detached.clear();
    EXPECT_TRUE(map.expired()) << "and it is unmapped with the list";
  }
  // A reader holding a copy of the record, or only the record itself, delays it until the limit.
  for (bool copy_of_parts : {true, false}) {
    auto again = open_document(documents, path, TextEncoding::Utf8);
    OpenDocument parts = *again;
    std::shared_ptr<OpenDocument> record = again;
    if (copy_of_parts)
      record.reset();
    else
      parts = OpenDocument{};
    again.reset();
    auto guard = documents.lock();
    auto detached = detach_file_documents(**guard, path);
    EXPECT_EQ(wait_for_map_release(detached, kShortWait), MapRelease::TimedOut);
    EXPECT_TRUE(detached[0].document->file) << "a timed-out wait keeps the map";
    auto requests = restore_after_timeout(**guard, detached);
    EXPECT_TRUE(requests.empty());
  }
}

TEST(RestoreAfterTimeout, CompleteIndexCopiedIncompleteRestarted) {
  TempDir dir;
  Documents documents;
  auto small = dir.write("small.txt", "a\nb\n");
  auto big = dir.write("big.txt", numbered_lines(3000));
  open_document(documents, small, TextEncoding::Utf8);
  open_document(documents, big, TextEncoding::Utf8);
  auto guard = documents.lock();
  auto d1 = detach_file_documents(**guard, small);
  auto d2 = detach_file_documents(**guard, big);
  d1.insert(d1.end(), d2.begin(), d2.end());
  auto requests = restore_after_timeout(**guard, d1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].key, big);
  auto back = find_document(**guard, small);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->file.get(), d1[0].document->file.get());
  EXPECT_FALSE(back->cancel->load()) << "a new cancel flag";
  EXPECT_TRUE(*index_is_complete(*back));
  EXPECT_EQ(index_status(*find_document(**guard, big))->total_lines, 2001u);
}

TEST(RestoreFromDisk, ReusesACompleteIndexOfTheSameLength) {
  TempDir dir;
  Documents documents;
  auto path = dir.write("doc.txt", numbered_lines(3000));
  auto doc = open_document(documents, path, TextEncoding::Utf8, true);
  const std::uint64_t length = doc->file->size();
  doc.reset();
  for (bool same_length : {true, false}) {
    if (!same_length) dir.write("doc.txt", numbered_lines(3001));
    auto guard = documents.lock();
    auto detached = detach_file_documents(**guard, path);
    ASSERT_EQ(wait_for_map_release(detached, kShortWait), MapRelease::Released);
    auto requests = restore_from_disk(**guard, detached);
    auto now = find_document(**guard, path);
    ASSERT_TRUE(now);
    if (same_length) {
      EXPECT_EQ(now->file->size(), length);
      EXPECT_TRUE(requests.empty());
      EXPECT_TRUE(*index_is_complete(*now));
    } else {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(index_status(*now)->total_lines, 2001u);
    }
  }
  // A file gone meanwhile: the key stays out.
  std::filesystem::remove(path);
  auto guard = documents.lock();
  auto detached = detach_file_documents(**guard, path);
  EXPECT_TRUE(restore_from_disk(**guard, detached).empty());
  EXPECT_TRUE((*guard)->empty());
}

// A save puts documents back as opening makes them: the first lines come from the head, never from
// a scan of the whole file (a file of gigabytes without a line feed once cost its whole length).
TEST(ReopenDocument, FirstLinesComeFromTheHeadAlone) {
  TempDir dir;
  const auto path = dir.write("nolf.bin", "");
  std::filesystem::resize_file(path, 4 * kFirstLinesHead);  // sparse: no disk, no line feed
  auto reopened = reopen_document(path, TextEncoding::Utf8, std::nullopt);
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_TRUE(reopened->needs_indexing);
  EXPECT_FALSE(*index_is_complete(reopened->document));

  // Put back over the old map after a timed-out wait, the same.
  Documents documents;
  auto file = map_file(path);
  ASSERT_TRUE(file) << file.error();
  auto head = index_head_lines(**file, kFirstLines, TextEncoding::Utf8);
  ASSERT_TRUE(head) << head.error();
  insert_document(**documents.lock(), path,
                  std::make_shared<OpenDocument>(new_open_document(*file, TextEncoding::Utf8, std::move(head->index), head->complete)));
  auto guard = documents.lock();
  auto detached = detach_file_documents(**guard, path);
  auto requests = restore_after_timeout(**guard, detached);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(*index_is_complete(requests[0].document));
}

TEST(RegisterSavedFile, OnlyFilesThatWereOpen) {
  TempDir dir;
  Documents documents;
  auto path = dir.write("doc.txt", "x\n");
  auto guard = documents.lock();
  EXPECT_FALSE(register_saved_file(**guard, path, TextEncoding::Utf8, {}));
  EXPECT_TRUE((*guard)->empty());
}

}  // namespace
