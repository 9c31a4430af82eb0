/*
 * Builds a DeviceSet from a text list and keeps its switch words and call log in files beside that
 * list. LoadDeviceSet finds the path in the environment, has ParseDevice read each device line,
 * then lays the saved words over the listed ones. The set carries its path, which SaveStates and
 * LogCall use to find their files. A file that cannot be opened is passed over without an error.
 */
#include "platform/pelvaro/simulated_devices.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pelvaro_sim {
namespace {

std::string ListPath()
{
    const char *p = std::getenv("PELVARO_DEVICES");
    return p ? std::string(p) : std::string();
}

long ParseNumber(const char *text)
{
    // Base 0 accepts 31 and 0x1f alike, but a leading zero means octal: 010 is 8. Text without a
    // number gives 0.
    return std::strtol(text, nullptr, 0);
}

void ParseIdList(const char *text, std::vector<int> &ids)
{
    const char *p = text;
    while (*p) {
        char *end = nullptr;
        long v = std::strtol(p, &end, 0);
        // strtol consumed nothing, as at the x of "16,x"; without this stop the loop would never
        // end.
        if (end == p) break;
        ids.push_back(static_cast<int>(v));
        p = end;
        if (*p == ',') ++p;
    }
}

void ParseDevice(char *rest, Device &d)
{
    // strtok writes into the caller's line and keeps its position in hidden state, so nothing
    // called in this loop may use strtok itself.
    for (char *tok = std::strtok(rest, " \t\r\n"); tok; tok = std::strtok(nullptr, " \t\r\n")) {
        char *eq = std::strchr(tok, '=');
        if (!eq) continue;
        *eq = 0;
        const char *key = tok, *val = eq + 1;
        if (!std::strcmp(key, "type")) d.type = static_cast<int>(ParseNumber(val));
        else if (!std::strcmp(key, "version")) d.version = static_cast<int>(ParseNumber(val));
        else if (!std::strcmp(key, "serial")) d.serial = static_cast<int>(ParseNumber(val));
        else if (!std::strcmp(key, "switches")) d.switches = static_cast<int>(ParseNumber(val));
        else if (!std::strcmp(key, "buttons")) d.buttons = static_cast<int>(ParseNumber(val));
        else if (!std::strcmp(key, "monitored")) d.monitored = static_cast<int>(ParseNumber(val));
        else if (!std::strcmp(key, "state")) d.state = static_cast<unsigned long>(std::strtoul(val, nullptr, 0));
        else if (!std::strcmp(key, "setfail")) {
            if (!std::strcmp(val, "all")) d.setFailAll = true;
            else ParseIdList(val, d.setFailIds);
        }
        else if (!std::strcmp(key, "getfail")) d.getFail = ParseNumber(val) != 0;
        else if (!std::strcmp(key, "multifail")) d.multiFail = ParseNumber(val) != 0;
        else if (!std::strcmp(key, "ignoreset")) d.ignoreSets = static_cast<int>(ParseNumber(val));
        else if (!std::strcmp(key, "dropafter")) d.dropAfter = static_cast<int>(ParseNumber(val));
    }
    // The bounds keep each channel within the 32-bit state word and the shifts in CPelvaro in
    // range.
    if (d.switches < 0) d.switches = 0;
    if (d.switches > 32) d.switches = 32;
}

}  // namespace

DeviceSet LoadDeviceSet()
{
    DeviceSet set;
    set.listPath = ListPath();
    if (set.listPath.empty()) return set;
    FILE *f = std::fopen(set.listPath.c_str(), "r");
    if (!f) return set;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        char *p = line + std::strspn(line, " \t");
        // Only the start of the line is compared; lines matching none of the three words, such as
        // comments, are skipped.
        if (!std::strncmp(p, "device", 6)) {
            Device d;
            ParseDevice(p + 6, d);
            set.devices.push_back(d);
        } else if (!std::strncmp(p, "dllversion", 10)) {
            set.dllVersion = static_cast<int>(ParseNumber(p + 10));
        } else if (!std::strncmp(p, "refuse", 6)) {
            set.refuse = true;
        }
    }
    std::fclose(f);

    // Read after the list, because each index is checked against the devices found. Saved words
    // thus win over state=, and entries for devices no longer listed are dropped.
    FILE *s = std::fopen((set.listPath + ".state").c_str(), "r");
    if (s) {
        int index;
        unsigned long word;
        while (std::fscanf(s, "%d %lu", &index, &word) == 2)
            if (index >= 0 && index < static_cast<int>(set.devices.size()))
                set.devices[index].state = word;
        std::fclose(s);
    }
    return set;
}

void SaveStates(const DeviceSet &set)
{
    if (set.listPath.empty()) return;
    FILE *s = std::fopen((set.listPath + ".state").c_str(), "w");
    if (!s) return;
    // Rewrites the words of all devices by list position, so reordering the list gives saved words
    // to other devices.
    for (std::size_t i = 0; i < set.devices.size(); ++i)
        std::fprintf(s, "%u %lu\n", static_cast<unsigned>(i), set.devices[i].state);
    std::fclose(s);
}

void LogCall(const DeviceSet &set, const char *line)
{
    // A set not yet loaded has no path; the environment is asked then, so calls before OpenVostrel
    // are logged too.
    std::string path = set.listPath.empty() ? ListPath() : set.listPath;
    if (path.empty()) return;
    FILE *f = std::fopen((path + ".log").c_str(), "a");
    if (!f) return;
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    // FILETIME counts 100-nanosecond steps, 10000 to the millisecond.
    unsigned long long ms = ((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 10000ULL;
    std::fprintf(f, "%llu %s\n", ms, line);
    std::fclose(f);
}

bool ListRefusesObject()
{
    return LoadDeviceSet().refuse;
}

}  // namespace pelvaro_sim
