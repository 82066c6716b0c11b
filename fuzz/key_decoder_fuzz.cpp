// SPDX-License-Identifier: MIT
// Whatever a terminal sends, and however its reads split it, the decoder gives the same keys:
// bytes fed in pieces decode as the whole does, once the last of them is resolved.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "terminal/key_decoder.h"

namespace {

std::deque<stratto::Key> decode(std::string_view bytes, std::size_t piece)
{
    stratto::KeyDecoder decoder;
    std::deque<stratto::Key> keys;
    while (!bytes.empty()) {
        const std::size_t size = piece < bytes.size() ? piece : bytes.size();
        decoder.feed(bytes.substr(0, size), keys);
        bytes.remove_prefix(size);
    }
    decoder.resolve(keys);
    if (decoder.pending()) std::abort();
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    // The first byte chooses how the reads split the rest.
    const std::size_t piece = 1 + data[0] % 7;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto whole = decode(bytes, bytes.size() + 1);
    const auto pieces = decode(bytes, piece);
    if (whole != pieces) std::abort();
    for (const stratto::Key key : whole) {
        if (!key.extended && key.code == 0) std::abort();  // no character key has code 0
    }
    // What a terminal sends unasked gives no key and leaves the bytes after it as they were:
    // an OSC string (its text taken from the input) and a mouse report before them.
    std::string unasked = "\x1b]";
    for (const char b : bytes.substr(0, 40)) {
        if (b != '\x1b' && b != '\x07') unasked += b;
    }
    unasked += "\x07\x1b[M";
    unasked.append(bytes.substr(0, 3));
    unasked.append(3 - std::min<std::size_t>(bytes.size(), 3), ' ');
    unasked += bytes;
    if (decode(unasked, piece) != whole) std::abort();
    return 0;
}
