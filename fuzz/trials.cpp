// Mutation trials of a reader, counted: trials READER COUNT SEED_FILE_OR_DIR... [-save DIR] [-seed N]
// Each trial mutates one seed (bit flips, bytes set to edge values, 32-bit fields set to edge values,
// inserted, removed or repeated runs, truncation) and reads it as the fuzz target would. Outcomes:
// loaded, clean error (a message), silent error (no message), crash (a signal or a sanitizer report,
// in a worker process that is then replaced) and hang (no answer within 10 s). A changed scene file
// that loads is a wrong success (scenes carry a checksum). Images mostly do not, so a mutated image
// that loads may be sound; the one sure oracle is a file that was only cut short: it is a wrong
// success when it loads with colours other than the whole file's (the reader made up what was cut).
// Alpha is left out: a cut can take a TGA's footer, whose extension area alone says that the alpha
// bytes mean nothing, and without it a sound reader must take them as opacity.
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include "fuzz_support.h"
#include "readers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Mutated {
    Bytes bytes;
    bool onlyCut = true; // every operation was a truncation
};

Mutated mutate(const Bytes& seed, std::uint64_t key, bool keepFirstByte) {
    std::mt19937_64 rng(key);
    auto pick = [&](std::size_t n) { return n ? std::size_t(rng() % n) : 0; };
    static const std::uint32_t edges[] = {0u,          1u,          0x7Fu,    0x80u,       0xFFu,
                                          0x7FFFu,     0x8000u,     0xFFFFu,  0x7FFFFFFFu, 0x80000000u,
                                          0xFFFFFFFFu, 0xFFFFFFFEu, 0x10000u, 0x7F800000u, 0x7FC00000u};
    Mutated m{seed};
    Bytes& b = m.bytes;
    const std::size_t from = keepFirstByte ? 1 : 0;
    const int ops = 1 + int(rng() % 4);
    for (int k = 0; k < ops && b.size() > from; ++k) {
        const std::size_t at = from + pick(b.size() - from);
        const unsigned op = unsigned(rng() % 8);
        m.onlyCut = m.onlyCut && op == 7;
        switch (op) {
        case 0:
            b[at] ^= std::uint8_t(1u << (rng() % 8));
            break;
        case 1:
            b[at] = std::uint8_t(edges[pick(std::size(edges))]);
            break;
        case 2:
            b[at] = std::uint8_t(rng());
            break;
        case 3: {
            const std::uint32_t v = edges[pick(std::size(edges))];
            for (std::size_t i = 0; i < 4 && at + i < b.size(); ++i)
                b[at + i] = std::uint8_t(v >> (8 * i));
            break;
        }
        case 4: {
            Bytes run(1 + pick(16));
            for (auto& x : run)
                x = std::uint8_t(rng());
            b.insert(b.begin() + std::ptrdiff_t(at), run.begin(), run.end());
            break;
        }
        case 5:
            b.erase(b.begin() + std::ptrdiff_t(at),
                    b.begin() + std::ptrdiff_t(std::min(b.size(), at + 1 + pick(32))));
            break;
        case 6: {
            const std::size_t len = std::min(b.size() - at, 1 + pick(64));
            const Bytes run(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + len));
            b.insert(b.begin() + std::ptrdiff_t(pick(b.size())), run.begin(), run.end());
            break;
        }
        default:
            b.resize(at);
            break;
        }
    }
    return m;
}

// Size and colours equal (the pixels come as width, height, then RGBA per pixel).
bool sameColours(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (i < 2 ? a[i] != b[i] : (i - 2) % 4 != 3 && a[i] != b[i]) return false;
    return true;
}

enum Outcome : char {
    Loaded = 'L',
    CutSound = 'K',
    Filled = 'F',
    Clean = 'E',
    Silent = 'S',
    Same = '=',
    Crash = 'C',
    Hang = 'H'
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: trials scene|image COUNT SEED_FILE_OR_DIR... [-save DIR] [-seed N]\n";
        return 2;
    }
    const std::string reader = argv[1];
    const long count = std::stol(argv[2]);
    std::string saveDir;
    std::uint64_t seedKey = 1;
    std::vector<Bytes> seeds;
    std::vector<std::string> seedNames; // wrong successes are told per seed: some seeds carry no checksum
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-save" && i + 1 < argc) {
            saveDir = argv[++i];
        } else if (a == "-seed" && i + 1 < argc) {
            seedKey = std::stoull(argv[++i]);
        } else {
            std::vector<std::filesystem::path> files;
            if (std::filesystem::is_directory(a))
                for (const auto& e : std::filesystem::directory_iterator(a))
                    files.push_back(e.path());
            else
                files.push_back(a);
            std::sort(files.begin(), files.end());
            for (const auto& f : files) {
                std::ifstream in(f, std::ios::binary);
                seeds.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                seedNames.push_back(f.filename().string());
            }
        }
    }
    if (seeds.empty() || (reader != "scene" && reader != "image")) {
        std::cerr << "trials: no seeds, or an unknown reader\n";
        return 2;
    }
    if (reader == "scene")
        fuzzsupport::startHost();
    else
        GetCOREInterface();
    const bool image = reader == "image";
    auto input = [&](long i) {
        const Bytes& seed = seeds[std::size_t(i) % seeds.size()];
        Mutated m = mutate(seed, seedKey * 0x9E3779B97F4A7C15ull + std::uint64_t(i), image);
        const bool same = m.bytes == seed;
        return std::pair{std::move(m), same};
    };
    // Inputs that crashed, hung or loaded when they should not have are kept for a closer look.
    auto save = [&](const char* prefix, long i, const Mutated& m) {
        std::ofstream(saveDir + "/" + prefix + reader + "-" + std::to_string(i), std::ios::binary)
            .write(reinterpret_cast<const char*>(m.bytes.data()), std::streamsize(m.bytes.size()));
    };
    std::map<char, long> tally;
    long wrong = 0;
    std::map<std::string, long> wrongBySeed;
    std::vector<long> crashes;
    for (long next = 0; next < count;) {
        int fds[2];
        if (::pipe(fds) != 0) return 2;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            const std::string scratch = fuzzsupport::scratchFile(image ? "" : ".qmx");
            std::map<std::size_t, std::vector<float>> wholePixels; // per seed, read when first needed
            for (long i = next; i < count; ++i) {
                auto [m, same] = input(i);
                char o = Same;
                if (!same) {
                    std::string error;
                    std::vector<float> pixels;
                    const bool cut = image && m.onlyCut;
                    ::alarm(10);
                    const bool ok =
                        image ? fuzzreaders::readImagePixels(m.bytes.data(), m.bytes.size(), scratch, error,
                                                             cut ? &pixels : nullptr)
                              : fuzzreaders::readScene(m.bytes.data(), m.bytes.size(), scratch, error);
                    o = ok ? Loaded : error.empty() ? Silent : Clean;
                    if (ok && cut) {
                        const std::size_t s = std::size_t(i) % seeds.size();
                        if (!wholePixels.count(s))
                            fuzzreaders::readImagePixels(seeds[s].data(), seeds[s].size(), scratch, error,
                                                         &wholePixels[s]);
                        o = sameColours(pixels, wholePixels[s]) ? CutSound : Filled;
                    }
                    ::alarm(0);
                }
                if (::write(fds[1], &o, 1) != 1) ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        char o;
        while (::read(fds[0], &o, 1) == 1) {
            ++tally[o];
            if (o == Filled || (o == Loaded && !image)) {
                auto [m, same] = input(next);
                {
                    ++wrong;
                    ++wrongBySeed[seedNames[std::size_t(next) % seeds.size()]];
                    if (!saveDir.empty()) save("wrong-", next, m);
                }
            }
            ++next;
        }
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (next < count) { // the worker died on input `next`
            const bool hang = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
            ++tally[hang ? Hang : Crash];
            crashes.push_back(next);
            if (!saveDir.empty()) save("", next, input(next).first);
            ++next;
        }
    }
    const long tried = count - tally[Same];
    std::cout << reader << ": " << tried << " inputs tried (" << tally[Same]
              << " mutations left a seed unchanged), " << tally[Clean] << " clean errors, " << tally[Silent]
              << " errors without a message, " << tally[Loaded] + tally[CutSound] + tally[Filled]
              << " loaded";
    if (image)
        std::cout << " (" << tally[CutSound] + tally[Filled] << " of them only cut short, " << tally[CutSound]
                  << " with the whole file's colours)";
    std::cout << ", " << wrong << " wrong successes, " << tally[Crash] << " crashes, " << tally[Hang]
              << " hangs\n";
    for (const auto& [name, n] : wrongBySeed)
        std::cout << "  wrong successes from seed " << name << ": " << n << "\n";
    for (long c : crashes)
        std::cout << "  died on input " << c << "\n";
    return tally[Crash] + tally[Hang] ? 1 : 0;
}
