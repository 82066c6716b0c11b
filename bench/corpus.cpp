// SPDX-License-Identifier: MIT
// Deterministic benchmark sources: the same bytes on every machine and every run.
//   corpus text   BYTES PATH   CR LF lines of words, accented letters (code page 437 and UTF-8),
//   tabs corpus binary BYTES PATH   uniformly random bytes corpus sparse BYTES PATH   mostly holes,
//   with a block of text every 64 MiB
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corpus.h"
#include "write_all.h"

namespace {

using namespace stratto::bench;

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: corpus text|binary|sparse BYTES PATH\n");
        return 2;
    }
    const std::string kind = argv[1];
    const auto total = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
    const int fd = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(argv[3]);
        return 1;
    }
    Random random;
    constexpr std::size_t chunk = 1 << 20;
    std::string block;
    bool ok = true;
    if (kind == "sparse") {
        constexpr std::size_t stride = std::size_t{64} << 20;
        ok = ::ftruncate(fd, static_cast<off_t>(total)) == 0;
        for (std::size_t at = 0; ok && at < total; at += stride) {
            block.clear();
            fill_text(random, block, std::min(chunk, total - at));
            ok = ::pwrite(fd, block.data(), block.size(), static_cast<off_t>(at)) ==
                 static_cast<ssize_t>(block.size());
        }
    } else if (kind == "text" || kind == "binary") {
        for (std::size_t done = 0; ok && done < total; done += block.size()) {
            const std::size_t size = std::min(chunk, total - done);
            block.clear();
            if (kind == "text") {
                fill_text(random, block, size);
            } else {
                fill_binary(random, block, size);
            }
            ok = write_all(fd, block.data(), block.size());
        }
    } else {
        std::fprintf(stderr, "corpus: unknown kind %s\n", kind.c_str());
        return 2;
    }
    if (!ok || ::close(fd) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
