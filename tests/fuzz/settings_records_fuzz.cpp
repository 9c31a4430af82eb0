// The binary records the library reads back from its folder or receives from
// another library instance: the communication settings ("comtavi.sav"), the
// configuration request record, the history settings ("hisparam.sav"), the
// recent configuration list ("wddbtavi.sav"), the port lister's result file
// ("qumbra.sav") and a history file. All parsers see the same bytes.
#include "tests/fuzz/fuzz_support.h"

#include "tavi/core/controller/env_file_list.h"
#include "tavi/core/history/history_file.h"
#include "tavi/core/history/history_params.h"
#include "tavi/core/medium/serial/port_list.h"
#include "tavi/core/settings/comm_settings.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace tavi;

namespace {

// Each block below parses the input into its own local result, so the blocks share nothing but the
// input bytes and do not depend on their order. Strings are checked for a terminator within their
// own array before they are used as C strings, and numbers against their limits. The history
// settings and the recent list are also written out and parsed again, and the fields compared must
// match. A parser may refuse the input without stopping the run.
bool Terminated(const char *text, std::size_t size) { return std::memchr(text, '\0', size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    {
        // There is no error result to test here, so the checks below must hold for any input, even
        // an empty or short one.
        CommSettings s = CommSettingsFromBytes(data, size);
        FUZZ_CHECK(Terminated(s.ipAddress, sizeof s.ipAddress));
        FUZZ_CHECK(Terminated(s.ecatAdapter, sizeof s.ecatAdapter));
        FUZZ_CHECK(Terminated(s.ecatDescription, sizeof s.ecatDescription));
        FUZZ_CHECK(s.baudIndex >= 0 && s.baudIndex < kBaudCount);
        FUZZ_CHECK(s.canBitRate >= 0 && s.canBitRate < kCanBitRateCount);
        FUZZ_CHECK(s.retries >= 1 && s.retries <= 150);
        FUZZ_CHECK(s.answerTimeout >= 1 && s.retryPause >= 0);
        FUZZ_CHECK(s.medium >= kMediumRs485 && s.medium <= kMediumEtherCat);
        FUZZ_CHECK(s.parity >= 0 && s.parity < kParityCount);
        FUZZ_CHECK(s.protocol == 0 || s.protocol == 1);
        // The result is dropped; the call only exercises the lookup with an index already checked
        // to be in range.
        BaudRateOf(s.baudIndex);
        // A sanitised record stays as it is.
        CommSettings again = s;
        SanitizeCommSettings(again);
        // The comparison covers the whole record, so a second pass that alters even one field
        // stops the run.
        FUZZ_CHECK(std::memcmp(&again, &s, sizeof s) == 0);
        ComParReadback rb = GetComPar(s);
        FUZZ_CHECK(Terminated(rb.ipAddress, sizeof rb.ipAddress));
        LinkState link;
        // The tests of data and size come first because an empty input has no byte to read. The
        // low bit of the first byte then decides whether the link counts as open.
        link.mediumOpen = data && size && (data[0] & 1);
        DecideSettingsChange(DefaultCommSettings(), s, link);
    }
    {
        char path[300];
        if (ParseCnfFileRecord(data, size, path, sizeof path)) {
            FUZZ_CHECK(path[0] != '\0' && Terminated(path, sizeof path));
            uint8_t record[kCnfFileRecordSize];
            // A path the parser accepts must also be one the builder can put back into a record.
            FUZZ_CHECK(BuildCnfFileRecord(path, record));
        }
        char small[16];
        // The same record again with room for only 16 bytes: refusing it is fine, but an accepted
        // path must still end inside the buffer.
        if (ParseCnfFileRecord(data, size, small, sizeof small))
            FUZZ_CHECK(Terminated(small, sizeof small));
    }
    {
        HistoryParams p;
        SetHistoryDefaults(p);
        // The result is ignored on purpose: after a refusal p must still hold a terminated name
        // and values that can be limited.
        ParseHistoryParams(data, size, p);
        FUZZ_CHECK(Terminated(p.fileName, sizeof p.fileName));
        // Limiting comes before formatting, so the values written are in range and can be compared
        // directly with those read back.
        LimitHistoryParams(p);
        FUZZ_CHECK(p.maximum >= kHistoryMinMaximum && p.maximum <= kHistoryMaxMaximum);
        FUZZ_CHECK(p.linesPerUpdate >= kHistoryMinLines && p.linesPerUpdate <= kHistoryMaxLines);
        unsigned char bytes[kHistoryParamsFileSize];
        FormatHistoryParams(p, bytes);
        HistoryParams back;
        SetHistoryDefaults(back);
        FUZZ_CHECK(ParseHistoryParams(bytes, sizeof bytes, back) == HistoryParamsLoad::Loaded);
        FUZZ_CHECK(std::strcmp(back.fileName, p.fileName) == 0 && back.maximum == p.maximum &&
                   back.linesPerUpdate == p.linesPerUpdate && back.updateOnDisk == p.updateOnDisk);
    }
    {
        auto list = std::make_unique<EnvFileList>();
        list->FromBytes(data, size);
        FUZZ_CHECK(list->Count() >= 0 && list->Count() <= EnvFileList::kMaxEntries);
        for (int i = 0; i < list->Count(); ++i)
            FUZZ_CHECK(std::strlen(list->Entry(i)) < EnvFileList::kTextSize);
        FUZZ_CHECK(std::strlen(list->Folder()) < EnvFileList::kTextSize);
        FUZZ_CHECK(std::strlen(list->File()) < EnvFileList::kTextSize);
        if (list->Count() > 0) {
            // Takes the entry with the highest index and adds it again, which tests a duplicate.
            // The text is held in a string of its own, so it stays valid while the list changes.
            std::string first = list->Entry(list->Count() - 1);
            list->Add(first.c_str());
        }
        auto bytes = std::make_unique<uint8_t[]>(EnvFileList::kRecordSize);
        // ToBytes takes a reference to an array of exactly kRecordSize bytes, so the heap buffer,
        // allocated with that size, is cast to one.
        list->ToBytes(*reinterpret_cast<uint8_t(*)[EnvFileList::kRecordSize]>(bytes.get()));
        auto back = std::make_unique<EnvFileList>();
        back->FromBytes(bytes.get(), EnvFileList::kRecordSize);
        // The list is compared as it stands after the repeated Add, not as it was first parsed.
        FUZZ_CHECK(back->Count() == list->Count());
        for (int i = 0; i < list->Count(); ++i)
            FUZZ_CHECK(std::strcmp(back->Entry(i), list->Entry(i)) == 0);
        FUZZ_CHECK(std::strcmp(back->Folder(), list->Folder()) == 0);
        FUZZ_CHECK(std::strcmp(back->File(), list->File()) == 0);
    }
    {
        std::vector<medium::SSerInfo> ports;
        int r = medium::ParsePortListFile(data, size, ports);
        FUZZ_CHECK(r == 0 || r == medium::kPortListNoCount || r == medium::kPortListShort);
        FUZZ_CHECK(ports.size() <= std::size_t(medium::kMaxSerialPorts));
        // An error must not leave a partly filled list behind.
        if (r != 0)
            FUZZ_CHECK(ports.empty());
        for (const medium::SSerInfo &p : ports)
            FUZZ_CHECK(Terminated(p.description, sizeof p.description));
        // Calling back() on an empty vector is undefined, hence the test. The number looked up is
        // one the list holds.
        if (!ports.empty())
            medium::FindSerialPort(ports, ports.back().comNumber);
    }
    {
        HistoryFile file;
        // Each record must be backed by at least 36 bytes of input: 100 bytes allow two records
        // (72), but three would need 108.
        if (ParseHistoryFile(data, size, file) == HistoryFileError::None)
            FUZZ_CHECK(file.records.size() * 36 <= size);
    }
    return 0;
}
