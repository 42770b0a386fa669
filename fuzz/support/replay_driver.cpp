// Runs a libFuzzer target without libFuzzer: every file named on the command line (or found in
// a named folder) is fed to the target, then a fixed series of generated inputs: random bytes
// and random mutations of the corpus. The series is seeded, so a failure repeats. Like every
// test it runs in a temporary folder of its own, so a target that reaches the settings store or
// the lock folder never touches the real user's files.
#include "IsolatedRoot.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

std::vector<std::vector<uint8_t>> loadCorpus(int argc, char **argv)
{
    std::vector<std::vector<uint8_t>> corpus;
    auto addFile = [&corpus](const std::filesystem::path &path) {
        std::ifstream in(path, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto &entry : std::filesystem::recursive_directory_iterator(path)) {
                if (entry.is_regular_file())
                    addFile(entry.path());
            }
        } else if (std::filesystem::is_regular_file(path)) {
            addFile(path);
        }
    }
    return corpus;
}

} // namespace

int main(int argc, char **argv)
{
    const kpallex::test::IsolatedRoot root("fuzz");
    const auto corpus = loadCorpus(argc, argv);
    for (const auto &input : corpus)
        LLVMFuzzerTestOneInput(input.data(), input.size());

    std::mt19937_64 rng(0x6b70616c6c6578ULL);
    constexpr int kRounds = 4000;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<uint8_t> input;
        if (!corpus.empty() && round % 4 != 0) {
            input = corpus[rng() % corpus.size()];
            const int edits = 1 + static_cast<int>(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                switch (rng() % 4) {
                case 0:
                    if (!input.empty())
                        input[rng() % input.size()] = static_cast<uint8_t>(rng());
                    break;
                case 1:
                    input.insert(input.begin() + (input.empty() ? 0 : rng() % input.size()),
                                 static_cast<uint8_t>(rng()));
                    break;
                case 2:
                    if (!input.empty())
                        input.resize(rng() % input.size());
                    break;
                default:
                    if (!input.empty())
                        input[rng() % input.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                    break;
                }
            }
        } else {
            input.resize(rng() % 512);
            for (auto &byte : input)
                byte = static_cast<uint8_t>(rng());
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("replayed %zu corpus inputs and %d generated inputs\n", corpus.size(), kRounds);
    return 0;
}
