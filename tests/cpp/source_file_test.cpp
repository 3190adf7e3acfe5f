// Reading a document's file: whole into memory, regular files only, without
// blocking, and never past the size the parsers can address.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "pdf/document.h"
#include "pdf/source_file.h"
#include "pdf_fixture.h"

using namespace ZelExtract;
namespace fs = std::filesystem;

namespace {

fs::path temp_file(const std::string& name, const std::string& content) {
  return zeltest::write_temp_file("zelvarn_source_file_test", name, content);
}

// A sparse file of `size` bytes: nothing of it is written to disk.
fs::path sparse_file(const std::string& name, off_t size) {
  const fs::path p = temp_file(name, "%PDF-1.4\n");
  if (::truncate(p.c_str(), size) != 0) return {};
  return p;
}

fs::path fifo(const std::string& name) {
  const fs::path p = temp_file(name, "");
  fs::remove(p);
  if (::mkfifo(p.c_str(), 0600) != 0) return {};
  return p;
}

const char* kOnePage =
    "%PDF-1.4\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>\nendobj\n"
    "4 0 obj\n<< /Length # >>\nstream\nBT (kept) Tj ET\nendstream\nendobj\n"
    "xref\n#\ntrailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n#\n%%EOF\n";

}  // namespace

TEST(SourceFile, ReadsARegularFileWhole) {
  const fs::path p = temp_file("plain \xC3\xA9.pdf", "%PDF-1.4\nhello");
  ZelSourceFile file;
  std::vector<uint8_t> bytes{'x'};
  EXPECT_EQ(read_regular_file(p.string(), kMaxDocumentBytes, file, bytes), ZelFileReadStatus::ok);
  EXPECT_EQ(zeltest::as_text(bytes), "%PDF-1.4\nhello");
  EXPECT_EQ(file.path, p.string());
  EXPECT_TRUE(file.error_text.empty());
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_TRUE(file.identified);
  EXPECT_EQ(file.device, static_cast<uint64_t>(st.st_dev));
  EXPECT_EQ(file.inode, static_cast<uint64_t>(st.st_ino));

  const fs::path empty = temp_file("empty.pdf", "");
  EXPECT_EQ(read_regular_file(empty.string(), kMaxDocumentBytes, file, bytes), ZelFileReadStatus::ok);
  EXPECT_TRUE(bytes.empty());
}

TEST(SourceFile, RefusesWhatIsNoReadableRegularFile) {
  struct Case {
    std::string path;
    ZelFileReadStatus status;
  };
  const fs::path pipe = fifo("pipe");
  ASSERT_FALSE(pipe.empty());
  const Case cases[] = {
      {"/no/such/dir/none.pdf", ZelFileReadStatus::cannot_open},
      {std::string("a\0b", 3), ZelFileReadStatus::cannot_open},
      {fs::temp_directory_path().string(), ZelFileReadStatus::not_regular_file},
      {"/dev/null", ZelFileReadStatus::not_regular_file},
      {pipe.string(), ZelFileReadStatus::not_regular_file},
  };
  for (const Case& c : cases) {
    ZelSourceFile file;
    std::vector<uint8_t> bytes{'x'};
    EXPECT_EQ(read_regular_file(c.path, kMaxDocumentBytes, file, bytes), c.status) << c.path;
    EXPECT_TRUE(bytes.empty()) << c.path;
    EXPECT_FALSE(names_regular_file(c.path)) << c.path;
  }
  ZelSourceFile missing;
  std::vector<uint8_t> bytes;
  read_regular_file("/no/such/dir/none.pdf", kMaxDocumentBytes, missing, bytes);
  EXPECT_EQ(missing.error_text.rfind("CreateFileW: ", 0), 0u) << missing.error_text;
  EXPECT_NE(missing.error_text.find("No such file"), std::string::npos);
  EXPECT_TRUE(names_regular_file(temp_file("regular.pdf", "x").string()));
}

// Opening a FIFO for reading waits for a writer. Run in another thread: when
// the open blocks, a writer is connected to let it go and the test fails. The
// writer opens without blocking: on a slow machine the reader may have come and
// gone by then, and a blocking open for writing would wait for good.
TEST(SourceFile, FifoIsRefusedWithoutWaitingForAWriter) {
  const fs::path pipe = fifo("waiting-pipe");
  ASSERT_FALSE(pipe.empty());
  auto opened = std::async(std::launch::async, [&pipe] {
    ZelFileReadStatus status = ZelFileReadStatus::ok;
    const bool refused = open_document_file(pipe.string(), status) == nullptr;
    return refused && status == ZelFileReadStatus::not_regular_file;
  });
  if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    ADD_FAILURE() << "opening a FIFO waited for a writer";
  }
  EXPECT_TRUE(opened.get());
}

// The size is compared in 64 bits before anything is read: a file of 4 GiB
// and 619 bytes is not taken for one of 619 bytes, and a file past the int
// range of the parsers is refused, not read in part.
TEST(SourceFile, FilesPastTheAddressableSizeAreRefusedUnread) {
  for (const off_t size : {(off_t{1} << 32) + 619, off_t{3} << 30, off_t{kMaxDocumentBytes} + 1}) {
    const fs::path p = sparse_file("sparse-" + std::to_string(size) + ".pdf", size);
    ASSERT_FALSE(p.empty()) << size;
    ZelSourceFile file;
    std::vector<uint8_t> bytes;
    EXPECT_EQ(read_regular_file(p.string(), kMaxDocumentBytes, file, bytes), ZelFileReadStatus::too_large)
        << size;
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(bytes.capacity(), 0u);
    ZelFileReadStatus status = ZelFileReadStatus::ok;
    EXPECT_EQ(open_document_file(p.string(), status), nullptr) << size;
    EXPECT_EQ(status, ZelFileReadStatus::too_large);
    fs::remove(p);
  }
  // The limit given is the one kept.
  const fs::path small = temp_file("eleven.pdf", "%PDF-1.4\nab");
  ZelSourceFile file;
  std::vector<uint8_t> bytes;
  EXPECT_EQ(read_regular_file(small.string(), 10, file, bytes), ZelFileReadStatus::too_large);
  EXPECT_EQ(read_regular_file(small.string(), 11, file, bytes), ZelFileReadStatus::ok);
}

// The document keeps the bytes it read: a file cut short, rewritten or
// removed under an open document changes nothing in it.
TEST(SourceFile, DocumentOutlivesChangesToItsFile) {
  const std::string pdf = zeltest::build_pdf(kOnePage);
  for (const char* change : {"truncate", "rewrite", "remove"}) {
    const fs::path p = temp_file(std::string("changed-") + change + ".pdf", pdf);
    auto doc = open_document_file(p.string());
    ASSERT_NE(doc, nullptr);
    if (std::string(change) == "truncate") {
      ASSERT_EQ(::truncate(p.c_str(), 0), 0);
    } else if (std::string(change) == "rewrite") {
      temp_file(std::string("changed-") + change + ".pdf", "junk");
    } else {
      fs::remove(p);
    }
    EXPECT_EQ(doc->get_page_count(), 1) << change;
    EXPECT_EQ(zeltest::as_text(doc->get_page_content(0)), "BT (kept) Tj ET\n") << change;
  }
}
