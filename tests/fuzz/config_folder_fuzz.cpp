// The configuration folder: configuration, variable, state, label, message,
// segment and options files, as one input holding several files.
//
// The input is text in sections; a line "== <path>" starts the file <path>
// (relative, '/' between folders) and the lines up to the next such line are
// its content. Two sections are no files:
//   "== @ecat"    lines "name|number|second name" make an EtherCAT slave
//                 table (blanks allowed in the names, as slaves report them);
//                 the database is then built from the table, which writes
//                 "ethercat.rvx", and that file must read back to the same
//                 slaves;
//   "== @lookup"  names looked up in every slave after the build.
#include "tests/fuzz/fuzz_support.h"

#include "tavi/core/database/rvx_database.h"

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool SafeRelativePath(const std::string &p)
{
    if (p.empty() || p.size() > 120 || p[0] == '/')
        return false;
    std::stringstream ss(p);
    std::string part;
    int depth = 0;
    while (std::getline(ss, part, '/')) {
        if (part.empty() || part == "." || part == ".." || ++depth > 4)
            return false;
        if (part.find('\0') != std::string::npos)
            return false;
    }
    return true;
}

void ParseTable(const std::string &text, tavi::RvxSlave (&table)[tavi::kMaxSlaves])
{
    std::memset(table, 0, sizeof table);
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) {
        std::size_t a = line.find('|');
        if (a == std::string::npos)
            continue;
        std::size_t b = line.find('|', a + 1);
        int n = std::atoi(line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1).c_str());
        if (n < 0 || n >= tavi::kMaxSlaves)
            continue;
        tavi::RvxSlave &s = table[n];
        std::string name = line.substr(0, a);
        std::string second = b == std::string::npos ? std::string() : line.substr(b + 1);
        std::strncpy(s.name, name.c_str(), sizeof s.name - 1);
        std::strncpy(s.secondName, second.c_str(), sizeof s.secondName - 1);
        s.present = 1;
    }
}

void Exercise(tavi::RvxDatabase &db, const std::vector<std::string> &lookups)
{
    char text[512];
    db.DescribeConfiguration(text, sizeof text, true);
    FUZZ_CHECK(std::strlen(text) < sizeof text);
    for (int n = 0; n < tavi::kMaxSlaves; ++n) {
        if (!db.HasName(n))
            continue;
        int count = 0;
        const tavi::RvxVariable *vars = db.GetVarTable(n, &count);
        for (int i = 0; vars && i < count && i < 64; ++i) {
            int type = 0, flags = 0, index = 0;
            int32_t address = 0;
            char found[64];
            // Every variable of the table is found by its own name (a name
            // with '[' reads as an element of an array).
            int found1 = db.FindVar(vars[i].name, n, &type, &address, &flags, &index, false, true, found,
                                    sizeof found);
            FUZZ_CHECK(found1 >= 0 || std::strchr(vars[i].name, '[') != nullptr);
            std::string element = std::string(vars[i].name) + "[1]";
            db.FindVar(element.c_str(), n, &type, &address, &flags, &index, true, false, found, sizeof found);
            db.GetVarSize(i, n);
            db.TypeLetter(vars[i].typeCode, static_cast<int32_t>(vars[i].address), n);
        }
        const tavi::RvxState *states = db.GetStateTable(n, &count);
        for (int i = 0; states && i < count && i < 64; ++i)
            if (states[i].name[0])
                db.FindState(states[i].name, n);
        const tavi::RvxLabel *labels = db.GetLabelTable(n, &count);
        for (int i = 0; labels && i < count && i < 64; ++i) {
            int32_t address = 0;
            int index = 0;
            FUZZ_CHECK(db.FindLabel(labels[i].name, n, &address, &index) == 0);
        }
        db.GetMessageTable(n, &count);
        db.GetNameTable(n, &count);
        for (const std::string &name : lookups) {
            int type = 0, flags = 0, index = 0;
            int32_t address = 0;
            char found[64];
            db.FindVar(name.c_str(), n, &type, &address, &flags, &index, true, true, found, sizeof found);
            db.FindVarByPrefix(name.c_str(), n, &type, &address, &flags, false, false, false, found,
                               sizeof found);
            db.FindState(name.c_str(), n);
            int32_t labelAddress = 0;
            db.FindLabel(name.c_str(), n, &labelAddress, &index);
        }
        char path[300];
        db.GetSlaveDir(path, sizeof path, n);
        db.GetProgramFile(n, "hex", path, sizeof path);
        db.GetUserFile(n, "vrs", path, sizeof path);
        for (int w = 0; w < db.StateWordCount(n) && w < 8; ++w)
            db.MarkStateWord(n, w);
        int32_t value = 0;
        db.GetStateValue(n, 0, &value);
        db.InSegment(n, 1, 0x10000);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Scratch &scratch = fuzz::Scratch::Get();
    const std::string root = scratch.Fresh() + "/";
    std::string input(reinterpret_cast<const char *>(data), size);

    bool ecat = false;
    tavi::RvxSlave table[tavi::kMaxSlaves];
    std::vector<std::string> lookups;
    std::size_t pos = 0;
    std::string current;
    std::string content;
    bool inSection = false;
    auto flush = [&]() {
        if (!inSection)
            return;
        if (current == "@ecat") {
            ecat = true;
            ParseTable(content, table);
        } else if (current == "@lookup") {
            std::stringstream ss(content);
            std::string l;
            while (std::getline(ss, l) && lookups.size() < 16)
                lookups.push_back(l);
        } else if (SafeRelativePath(current)) {
            scratch.Write(current, content.data(), content.size());
        }
    };
    while (pos <= input.size()) {
        std::size_t end = input.find('\n', pos);
        if (end == std::string::npos)
            end = input.size();
        std::string line = input.substr(pos, end - pos);
        if (line.rfind("== ", 0) == 0) {
            flush();
            current = line.substr(3);
            content.clear();
            inSection = true;
        } else if (inSection) {
            content += line;
            if (end < input.size())
                content += '\n';
        }
        pos = end + 1;
    }
    flush();

    auto db = std::make_unique<tavi::RvxDatabase>();
    db->Build(root.c_str(), nullptr, ecat ? table : nullptr);
    Exercise(*db, lookups);

    if (ecat) {
        // What the table wrote must read back as the same slaves.
        auto back = std::make_unique<tavi::RvxDatabase>();
        back->Build(root.c_str(), tavi::kEtherCatCnfFile, nullptr);
        for (const tavi::DbLoadError &e : back->LoadErrors())
            FUZZ_CHECK(e.kind != tavi::DbErrorKind::Configuration);
        for (int n = 0; n < tavi::kMaxSlaves; ++n) {
            const tavi::RvxSlave &s = db->Slave(n);
            if (!s.present || !s.name[0])
                continue;
            FUZZ_CHECK(std::strcmp(back->Slave(n).name, s.name) == 0);
            FUZZ_CHECK(std::strcmp(back->Slave(n).secondName, s.secondName) == 0);
        }
    }
    return 0;
}
