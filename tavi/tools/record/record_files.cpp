/*
 * Turns recorded sample words into the record's files and lays several sessions over one time
 * axis. An index of PlotStructs names one raw data file per variable; packaging reads that index
 * back and appends each named file's data behind it, in index order. SampleIndex maps time order
 * to a buffer position, GatherVariable uses it to pull one variable out of the interleaved buffer,
 * and DecodeSample and FormatTextCell turn a sample into a number and then into table text.
 * Nothing is kept between calls: results and error texts go back through return values and out
 * parameters.
 */
#include "tavi/tools/record/record_files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include "tavi/core/text/text.h"
#include "tavi/core/util/path_util.h"

namespace tavi::record {

// WriteRecordIndex deals these out by entry position and starts over after sixteen, so the 17th
// variable has the colour of the first.
const uint32_t kRecordColours[16] = {
    0x02000064, 0x02006400, 0x02640000, 0x02640064, 0x02006464, 0x02646400, 0x02640032, 0x02461E3C,
    0x02B400B4, 0x020000C8, 0x0200B400, 0x02B40000, 0x02FA0000, 0x02009614, 0x020000FA, 0x02B43200,
};

namespace {

// unique_ptr closes the handle through this on every return path, so the early returns below need
// no fclose.
struct FileCloser {
    void operator()(std::FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Fills at most two %s places and cuts the text at 599 characters. Paths and names go in as
// arguments, never as the format, so a percent sign in them is printed as it stands.
std::string Format(const char *format, const std::string &a, const std::string &b = {})
{
    char text[600];
    std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
    return text;
}

// Adds a backslash only where the folder lacks a separator: "rec" and "a.dat" give "rec\a.dat",
// "rec/" gives "rec/a.dat". An empty folder leaves the name relative to the current directory.
std::string InFolder(const std::string &folder, const std::string &name)
{
    if (folder.empty())
        return name;
    const char last = folder.back();
    return last == '\\' || last == '/' ? folder + name : folder + '\\' + name;
}

}  // namespace

// Slave 3 at position 12 gives "trivok03_12.dat": the slave is padded to two digits, the position
// is not.
std::string DataFileName(int slave, int position)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%02ld_%ld.dat", kDataFilePrefix, static_cast<long>(slave),
                  static_cast<long>(position));
    return name;
}

int WriteRecordIndex(const std::string &path, int32_t samples, double dt,
                     const std::vector<IndexEntry> &entries)
{
    File f(std::fopen(path.c_str(), "wb"));
    if (!f)
        return 3;
    RecIndexHeader h;
    h.count = static_cast<int32_t>(entries.size());
    h.samples = samples;
    h.dt = dt;
    if (std::fwrite(&h, sizeof h, 1, f.get()) != 1)
        return 4;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A new struct for each entry keeps its reserved bytes at zero and its scale at 1.0, and
        // nothing of the previous entry's name can reach the file.
        PlotStruct p;
        // The viewer reads at most 30 characters of a name and 29 of a caption.
        CopyText(p.file, 31, entries[i].file.c_str());
        CopyText(p.caption, sizeof p.caption, entries[i].caption.c_str());
        p.bytesPerSample = entries[i].words * 2;
        p.isFloat = entries[i].isFloat ? 1 : 0;
        p.colour = static_cast<int32_t>(kRecordColours[i % 16]);
        if (std::fwrite(&p, sizeof p, 1, f.get()) != 1)
            return 4;
    }
    // fwrite only fills a buffer, so a full disk may show up no earlier than here. FileCloser
    // drops the result of fclose, which makes this the last point where a failure can be reported.
    return std::fflush(f.get()) == 0 ? 0 : 4;
}

int ReadRecordIndex(const std::string &path, RecIndexHeader *header, std::vector<PlotStruct> *plots,
                    std::string *error)
{
    plots->clear();
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        *error = Format("Fail to open file '%s'", path);
        return -1;
    }
    if (std::fread(header, sizeof *header, 1, f.get()) != 1) {
        *error = Format("Fail to read from file '%s'", path);
        return -1;
    }
    // A negative count would turn into a huge size in the resize below, and negative samples would
    // do the same to the data size in WriteRecordPackage.
    if (header->count < 0 || header->samples < 0) {
        *error = Format("Fail to read plot structures from file '%s'", path);
        return -1;
    }
    // A package holds at most 99 structures; the header is made to agree.
    header->count = std::min(header->count, kMaxPackageStructs);
    plots->resize(static_cast<std::size_t>(header->count));
    if (header->count > 0 &&
        std::fread(plots->data(), sizeof(PlotStruct), plots->size(), f.get()) != plots->size()) {
        plots->clear();
        *error = Format("Fail to read plot structures from file '%s'", path);
        return -1;
    }
    // The names are raw bytes from disk and need not hold a terminator, yet WriteRecordPackage
    // uses them as C strings.
    for (PlotStruct &p : *plots) {
        p.file[sizeof p.file - 1] = 0;
        p.caption[sizeof p.caption - 1] = 0;
    }
    return header->count;
}

// The package is two magic words, the header, the plot structures and then the data files back to
// back, with no lengths between them. A reader finds each block from samples and bytesPerSample:
// with two variables the data starts at 8 + 24 + 2 * 120 = 272, and 1000 samples of 2 bytes put
// the second variable at 2272.
int WriteRecordPackage(const std::string &package, const std::string &folder, std::string *error,
                       bool *memoryError)
{
    *memoryError = false;
    File out(std::fopen(package.c_str(), "wb"));
    if (!out) {
        *error = Format("Fail to open file '%s'for writing", package);
        return -1;
    }
    const std::string indexPath = InFolder(folder, kIndexFileName);
    RecIndexHeader h;
    std::vector<PlotStruct> plots;
    if (ReadRecordIndex(indexPath, &h, &plots, error) < 0)
        return -1;
    const uint32_t magic[2] = {kPackageMagic, kPackageMagic};
    if (std::fwrite(magic, sizeof magic, 1, out.get()) != 1 ||
        std::fwrite(&h, sizeof h, 1, out.get()) != 1 ||
        (!plots.empty() &&
         std::fwrite(plots.data(), sizeof(PlotStruct), plots.size(), out.get()) != plots.size())) {
        *error = Format("Fail write to file '%s'", package);
        return -1;
    }
    for (const PlotStruct &p : plots) {
        // The names come from a file: only plain names in the index's folder.
        const bool plain = IsSafePathComponent(p.file);
        File in(plain ? std::fopen(InFolder(folder, p.file).c_str(), "rb") : nullptr);
        if (!in) {
            *error = Format("Fail to open File: %s ", p.file);
            return -1;
        }
        // Any value but 4 counts as 2, so a stray number in the index cannot inflate the size. The
        // product is taken in 64 bits because the largest sample count times 4 does not fit 32.
        const int32_t bytes = p.bytesPerSample == 4 ? 4 : 2;
        const uint64_t size = static_cast<uint64_t>(h.samples) * static_cast<uint64_t>(bytes);
        std::vector<uint8_t> data;
        try {
            data.resize(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc &) {
            *error = Format("Fail to alocate data for '%s' (File: %s)", p.caption, p.file);
            *memoryError = true;
            return -1;
        } catch (const std::length_error &) {
            *error = Format("Fail to alocate data for '%s' (File: %s)", p.caption, p.file);
            *memoryError = true;
            return -1;
        }
        // A data file shorter than the index claims is an error; the surplus of a longer one is
        // left out, which keeps the following blocks at their computed places.
        if (!data.empty() && std::fread(data.data(), 1, data.size(), in.get()) != data.size()) {
            *error = "Fail to read file :";
            return -1;
        }
        if (!data.empty() && std::fwrite(data.data(), 1, data.size(), out.get()) != data.size()) {
            *error = Format("Fail write to file '%s'", package);
            return -1;
        }
    }
    if (std::fflush(out.get()) != 0) {
        *error = Format("Fail write to file '%s'", package);
        return -1;
    }
    // The package is closed before its time is set, as a later write or close could stamp it anew.
    // A failure to read or set the time does not fail the package.
    out.reset();
    std::error_code ec;
    const auto when = std::filesystem::last_write_time(indexPath, ec);
    if (!ec)
        std::filesystem::last_write_time(package, when, ec);
    return 0;
}

// After a wrap, the sample that writePos points into may be partly overwritten, so the start is
// rounded up to the next whole sample. With 12 words, 3 per sample and writePos 7, sample 0 is at
// 9 and sample 1 at 12 % 12 = 0.
std::size_t SampleIndex(std::size_t bufferWords, int wordsPerSample, bool wrapped,
                        std::size_t writePos, int64_t sample)
{
    const std::size_t wps = static_cast<std::size_t>(std::max(1, wordsPerSample));
    std::size_t start = 0;
    if (wrapped && bufferWords > 0)
        start = ((writePos + wps - 1) / wps * wps) % bufferWords;
    const std::size_t at = start + static_cast<std::size_t>(sample) * wps;
    return bufferWords > 0 ? at % bufferWords : 0;
}

namespace {

uint32_t SampleValue(const uint16_t *sample, const RecVariable &v)
{
    if (v.words == 2)
        return (static_cast<uint32_t>(sample[v.offset]) << 16) | sample[v.offset + 1];
    return sample[v.offset];
}

uint16_t StateBit(const uint16_t *sample, const RecVariable &v)
{
    const uint32_t value = SampleValue(sample, v);
    int bit = v.bit;
    if (v.words == 1 && bit > 15)
        bit = 15;  // bit 16 reads as the word's top bit
    // The mask keeps the shift below 32, beyond which C++ leaves the result undefined.
    return static_cast<uint16_t>((value >> (bit & 31)) & 1u);
}

}  // namespace

// The result keeps its full length whatever is skipped: with count 10 and skip 3, samples 3 to 9
// land in places 0 to 6 and the last three stay zero. v.offset must lie inside the sample, as
// ComputeSampleLayout arranges it.
std::vector<uint16_t> GatherVariable(const std::vector<uint16_t> &buffer, int wordsPerSample,
                                     bool wrapped, std::size_t writePos, int32_t count,
                                     int32_t skip, const RecVariable &v, bool zeroHigh)
{
    std::vector<uint16_t> out(static_cast<std::size_t>(std::max(0, count)) * v.words, 0);
    const int32_t usable = std::max(0, count - std::max(0, skip));
    for (int32_t i = 0; i < usable; ++i) {
        const std::size_t at = SampleIndex(buffer.size(), wordsPerSample, wrapped, writePos,
                                           static_cast<int64_t>(i) + std::max(0, skip));
        if (at + static_cast<std::size_t>(wordsPerSample) > buffer.size())
            break;
        const uint16_t *sample = &buffer[at];
        uint16_t *dst = &out[static_cast<std::size_t>(i) * v.words];
        if (v.isState) {
            dst[0] = StateBit(sample, v);
        } else if (v.words == 2) {
            // The buffer holds the high word first and the file wants the low word first, so the
            // two are swapped here.
            dst[0] = sample[v.offset + 1];
            dst[1] = zeroHigh ? 0 : sample[v.offset];
        } else {
            dst[0] = sample[v.offset];
        }
    }
    return out;
}

double DecodeSample(const uint16_t *sample, const RecVariable &v)
{
    if (v.isState)
        return StateBit(sample, v);
    if (v.words == 1)
        return static_cast<int16_t>(sample[v.offset]);
    const uint32_t u = SampleValue(sample, v);
    if (v.isFloat) {
        float f;
        // Copies the bit pattern into the float; a cast would convert the integer's value instead.
        std::memcpy(&f, &u, sizeof f);
        return f;
    }
    return static_cast<int32_t>(u);
}

std::string FormatTextCell(const uint16_t *sample, const RecVariable &v)
{
    char cell[400];
    if (v.isState || v.words == 1)
        std::snprintf(cell, sizeof cell, "%hd", static_cast<short>(DecodeSample(sample, v)));
    else if (v.isFloat)
        std::snprintf(cell, sizeof cell, "%f", DecodeSample(sample, v));
    else
        std::snprintf(cell, sizeof cell, "%ld", static_cast<long>(DecodeSample(sample, v)));
    return cell;
}

std::string FormatTextLine(const std::vector<std::string> &cells)
{
    std::string line;
    for (const std::string &c : cells) {
        line += c;
        // "-12" gets 17 blanks. A cell of exactly 20 characters takes the other branch, so
        // neighbouring cells stay apart.
        if (c.size() < static_cast<std::size_t>(kTextColumn))
            line.append(kTextColumn - c.size(), ' ');
        else
            line += ' ';
    }
    line += "\r\n";
    return line;
}

// Finds how many stored samples each session skips so that all begin at the same instant. With
// rate 10, starts 100 and 130, and a first session whose ring lost 2 samples, the skips are 3 - 2
// + 2 = 3 and 0 - 0 + 2 = 2; both then begin at time 150.
void AlignGroup(std::vector<AlignMember> &members, int32_t rate)
{
    if (rate < 1)
        rate = 1;
    bool any = false;
    int64_t latest = 0, worstLoss = 0;
    for (const AlignMember &m : members) {
        if (m.hasData) {
            // The first start time replaces the initial 0 outright, so negative start times are
            // compared correctly too.
            latest = any ? std::max<int64_t>(latest, m.startTime) : m.startTime;
            any = true;
        }
        if (m.wrappedCircular)
            worstLoss = std::max<int64_t>(worstLoss, m.totalReceived - m.wanted);
    }
    for (AlignMember &m : members) {
        m.skip = 0;
        m.dropped = false;
        if (!m.hasData)
            continue;
        const int64_t d = latest - m.startTime;
        // With rate 10, an offset of 25 falls between two samples and no whole skip can match it.
        // The session leaves the group and keeps the refused offset.
        if (d % rate != 0) {
            m.dropped = true;
            m.hasData = false;
            m.offset = static_cast<int32_t>(d);
            continue;
        }
        const int64_t loss = m.wrappedCircular ? std::max<int64_t>(0, m.totalReceived - m.wanted) : 0;
        m.skip = static_cast<int32_t>(d / rate - loss + worstLoss);
    }
}

}  // namespace tavi::record
