// bench_readfloor: the floor for a whole orvstats run. Reads a file from its start
// to its end fifteen times (one pass per report) in large positioned reads and
// touches each record's first byte, which is the least any report can do.
//
//   bench_readfloor FILE [PASSES] [CHUNK_BYTES]
//
// Prints the record count and a checksum, so the reads cannot be left out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_readfloor FILE [PASSES] [CHUNK_BYTES]\n");
    return 2;
  }
  const int passes = argc > 2 ? std::atoi(argv[2]) : 15;
  const long chunk_records = (argc > 3 ? std::atol(argv[3]) : 1 << 20) / 1266;
  const size_t chunk = size_t(chunk_records < 1 ? 1 : chunk_records) * 1266;
  int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const off_t records = st.st_size / 1266;
  std::vector<unsigned char> buf(chunk);
  uint32_t sum = 0;
  for (int p = 0; p < passes; ++p) {
    for (off_t at = 0; at < records * 1266;) {
      ssize_t got = ::pread(fd, buf.data(), chunk, at);
      if (got <= 0) break;
      for (ssize_t i = 0; i + 1266 <= got; i += 1266) sum = sum * 31 + buf[size_t(i)];
      at += got;
    }
  }
  ::close(fd);
  std::printf("records=%lld checksum=%08x\n", static_cast<long long>(records), sum);
  return 0;
}
