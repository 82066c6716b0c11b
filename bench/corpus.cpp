// SPDX-License-Identifier: MIT
// Deterministic benchmark sources: the same bytes on every machine and every run.
//   corpus KIND BYTES PATH, where KIND is
//     prose    CR LF lines of words of about 40 bytes, accented letters (code page 437 and
//              UTF-8) and tabs among them
//     short    the same with lines of about 10 bytes
//     runs     79 printable characters and a line feed, again and again: no CR at all
//     binary   uniformly random bytes
//     nul      bytes 0 only
//     cr       CRs only: every byte a line
//     libs     the shared objects under /usr/lib, whole, in the order of their paths, again and
//              again: machine code with the text of its names and messages among it
//     sparse   mostly holes, with a block of prose every 64 MiB
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "corpus.h"
#include "write_all.h"

namespace {

using namespace stratto::bench;

// The shared objects' bytes, read a file at a time and from the first again at the end.
class Libraries {
public:
    Libraries()
    {
        std::error_code error;
        namespace fs = std::filesystem;
        for (fs::recursive_directory_iterator it("/usr/lib", error), last; !error && it != last;
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            // Regular files only: a link would give the same library twice.
            if (it->is_regular_file(error) && !it->is_symlink(error) &&
                (name.ends_with(".so") || name.find(".so.") != std::string::npos)) {
                paths_.push_back(it->path());
            }
        }
        std::sort(paths_.begin(), paths_.end());
    }
    // False when there is none to read.
    bool append(std::string& out, std::size_t bytes)
    {
        const std::size_t wanted = out.size() + bytes;
        for (std::size_t misses = 0; out.size() < wanted; ++misses) {
            if (misses > paths_.size()) return false;
            if (rest_.empty()) {
                if (paths_.empty()) return false;
                std::ifstream file(paths_[next_++ % paths_.size()], std::ios::binary);
                rest_.assign(std::istreambuf_iterator<char>(file), {});
                taken_ = 0;
                if (rest_.empty()) continue;
                misses = 0;
            }
            const std::size_t step = std::min(wanted - out.size(), rest_.size() - taken_);
            out.append(rest_, taken_, step);
            taken_ += step;
            if (taken_ == rest_.size()) rest_.clear();
        }
        return true;
    }

private:
    std::vector<std::filesystem::path> paths_;
    std::size_t next_ = 0;
    std::string rest_;
    std::size_t taken_ = 0;
};

// One block of `kind`; false for a kind this program does not know or cannot make.
bool fill(const std::string& kind, Random& random, std::string& block, std::size_t size)
{
    if (kind == "prose") {
        fill_lines(random, block, size, 40);
    } else if (kind == "short") {
        fill_lines(random, block, size, 10);
    } else if (kind == "runs") {
        fill_runs(random, block, size);
    } else if (kind == "binary") {
        fill_binary(random, block, size);
    } else if (kind == "nul") {
        block.assign(size, '\0');
    } else if (kind == "cr") {
        block.assign(size, '\r');
    } else if (kind == "libs") {
        static Libraries libraries;
        return libraries.append(block, size);
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: corpus prose|short|runs|binary|nul|cr|libs|sparse BYTES PATH\n");
        return 2;
    }
    const std::string kind = argv[1];
    const auto total = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
    std::string probe;
    Random unused;
    if (kind != "sparse" && !fill(kind, unused, probe, 0)) {
        std::fprintf(stderr, "corpus: unknown kind %s\n", kind.c_str());
        return 2;
    }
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
            fill_lines(random, block, std::min(chunk, total - at), 40);
            ok = ::pwrite(fd, block.data(), block.size(), static_cast<off_t>(at)) ==
                 static_cast<ssize_t>(block.size());
        }
    } else {
        for (std::size_t done = 0; ok && done < total; done += block.size()) {
            block.clear();
            if (!fill(kind, random, block, std::min(chunk, total - done))) {
                std::fprintf(stderr, "corpus: no shared object under /usr/lib could be read\n");
                return 1;
            }
            ok = write_all(fd, block.data(), block.size());
        }
    }
    if (!ok || ::close(fd) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
