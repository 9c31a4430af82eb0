/*
 * Supplies defaults and limits for the history settings and converts them to and from a fixed
 * 412-byte image. Parsing and formatting work on memory alone, and the file functions wrap them.
 * Parsing takes the numbers as stored; limiting them is a separate step that the caller must ask
 * for.
 */
#include "tavi/core/history/history_params.h"

#include "tavi/core/text/text.h"

#include <cstdio>
#include <cstring>

namespace tavi {

namespace {

int32_t Get32(const unsigned char *p)
{
    // Each byte is widened to unsigned before the shift, since a top byte of 128 or more would
    // overflow a signed int. The bytes D0 07 00 00 give 2000.
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void Put32(unsigned char *p, int32_t value)
{
    uint32_t v = uint32_t(value);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

int32_t Limit(int32_t v, int32_t low, int32_t high)
{
    // Needs low <= high. With limits 10 and 500000, 3 gives 10 and 600000 gives 500000.
    return v < low ? low : v > high ? high : v;
}

}  // namespace

void SetHistoryDefaults(HistoryParams &params)
{
    std::memset(params.fileName, 0, sizeof params.fileName);
    CopyText(params.fileName, sizeof params.fileName, kHistoryDefaultName);
    params.maximum = kHistoryDefaultMaximum;
    params.linesPerUpdate = kHistoryDefaultLines;
    params.updateOnDisk = 1;
}

bool SetHistoryFileName(HistoryParams &params, const char *name)
{
    if (name == nullptr)
        return true;
    // The scan is bounded by the field size: 399 characters fit with their terminator, 400 are
    // refused.
    if (BoundedLength(name, sizeof params.fileName) >= sizeof params.fileName)
        return false;
    CopyText(params.fileName, sizeof params.fileName, name);
    return true;
}

void LimitHistoryParams(HistoryParams &params)
{
    params.maximum = Limit(params.maximum, kHistoryMinMaximum, kHistoryMaxMaximum);
    params.linesPerUpdate = Limit(params.linesPerUpdate, kHistoryMinLines, kHistoryMaxLines);
}

HistoryParamsLoad ParseHistoryParams(const unsigned char *bytes, std::size_t size, HistoryParams &params)
{
    if (bytes == nullptr || size < kHistoryParamsFileSize) {
        SetHistoryDefaults(params);
        // A null pointer is how ReadHistoryParamsFile reports a file it could not open, which
        // keeps Missing apart from Short.
        return bytes == nullptr ? HistoryParamsLoad::Missing : HistoryParamsLoad::Short;
    }
    std::memcpy(params.fileName, bytes, kHistoryNameSize);
    // The 400 bytes from the file may hold no terminator, so the last one is forced.
    params.fileName[kHistoryNameSize - 1] = '\0';
    params.maximum = Get32(bytes + 400);
    params.linesPerUpdate = Get32(bytes + 404);
    params.updateOnDisk = Get32(bytes + 408);
    return HistoryParamsLoad::Loaded;
}

void FormatHistoryParams(const HistoryParams &params, unsigned char *bytes)
{
    // Zeroing first gives the bytes after the name a fixed value, and copying at most 399 keeps
    // the last one zero.
    std::memset(bytes, 0, kHistoryNameSize);
    std::memcpy(bytes, params.fileName, BoundedLength(params.fileName, kHistoryNameSize - 1));
    Put32(bytes + 400, params.maximum);
    Put32(bytes + 404, params.linesPerUpdate);
    Put32(bytes + 408, params.updateOnDisk);
}

HistoryParamsLoad ReadHistoryParamsFile(const char *path, HistoryParams &params)
{
    std::FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr)
        return ParseHistoryParams(nullptr, 0, params);
    unsigned char bytes[kHistoryParamsFileSize];
    std::size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    return ParseHistoryParams(bytes, got, params);
}

bool WriteHistoryParamsFile(const char *path, const HistoryParams &params)
{
    std::FILE *f = path ? std::fopen(path, "wb") : nullptr;
    if (f == nullptr)
        return false;
    unsigned char bytes[kHistoryParamsFileSize];
    FormatHistoryParams(params, bytes);
    bool ok = std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // because buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace tavi
