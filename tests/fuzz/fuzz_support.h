// What the fuzz targets share: a scratch folder for parsers that read files,
// a reader that takes values off the front of an input, and the check that
// stops a run at a broken promise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

// A promise of the code under test that did not hold: reported like a crash,
// so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                            \
    do {                                                                            \
        if (!(cond)) {                                                              \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                           \
        }                                                                           \
    } while (0)

// One folder per process under the system's temporary folder, emptied before
// every input and removed at exit.
class Scratch {
public:
    static Scratch &Get()
    {
        static Scratch s;
        return s;
    }
    // Empties the folder and returns its path (no trailing separator).
    const std::string &Fresh()
    {
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(root_, ec))
            std::filesystem::remove_all(e.path(), ec);
        return root_;
    }
    const std::string &Root() const { return root_; }
    std::string Path(const std::string &rel) const { return root_ + "/" + rel; }

    // Writes bytes to rel (folders made as needed); false when it cannot.
    bool Write(const std::string &rel, const void *data, std::size_t size) const
    {
        std::filesystem::path p(Path(rel));
        std::error_code ec;
        std::filesystem::create_directories(p.parent_path(), ec);
        std::FILE *f = std::fopen(p.c_str(), "wb");
        if (f == nullptr)
            return false;
        bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
        return std::fclose(f) == 0 && ok;
    }

private:
    Scratch()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tavi_fuzz_XXXXXX").string();
        char *made = mkdtemp(tmpl.data());
        if (made == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        root_ = made;
    }
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::string root_;
};

// Takes values off the front of an input; past its end every value is 0.
class Input {
public:
    Input(const uint8_t *data, std::size_t size) : p_(data), n_(size) {}
    uint8_t Byte()
    {
        if (n_ == 0)
            return 0;
        --n_;
        return *p_++;
    }
    uint32_t Word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(Byte()) << (8 * i);
        return v;
    }
    double Double()
    {
        uint64_t bits = uint64_t(Word()) | (uint64_t(Word()) << 32);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    const uint8_t *Rest() const { return p_; }
    std::size_t Left() const { return n_; }

private:
    const uint8_t *p_;
    std::size_t n_;
};

}  // namespace fuzz
