// Flash data pages: small pages of a slave's flash that hold settings rather
// than programs (the protected firmware name is one). The slave's page
// variables ("page" followed by a digit) name them; a page is written whole
// from data held by its window: cleared, written word for word, and checked
// by the slave's own sum.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tavi/tools/loader/load_kind.h"
#include "tavi/tools/loader/loader_engine.h"

namespace tavi {
class RvxDatabase;
}

namespace tavi::loader {

struct PAGEITEM {
    uint32_t start = 0;
    char name[25] = {};
};

// The pages of a slave from its variables, sorted by start address (equal
// addresses keep their order). Names are "page" followed by a digit.
struct PageVariable {
    std::string name;
    uint32_t address;
};
std::vector<PAGEITEM> BuildPageTable(const std::vector<PageVariable> &variables);
// The same from the database (the caller holds its lock).
std::vector<PAGEITEM> BuildPageTable(const RvxDatabase &db, int slave);
// The entry whose start is address, or -1: a page is only written where a
// page variable says one begins, never at a guessed place.
int FindPage(const std::vector<PAGEITEM> &table, uint32_t address);

// The protected firmware name page: 18 words, the 16 characters two a word
// (the first of a pair in the low byte, 0 after the name's end), then 10
// zero words. A cleared name is 16 characters 0xFF.
constexpr int kFirmNameWords = 18;
constexpr int kFirmNameChars = 16;
void PackFirmName(const char *name, uint16_t words[kFirmNameWords]);
void PackClearedFirmName(uint16_t words[kFirmNameWords]);
// The name held by the page's words, ended at 16 characters.
std::string UnpackFirmName(const uint16_t words[kFirmNameWords]);
// The words from 9 elements read from the page (low half first).
void WordsFromElements(const uint32_t *elements, int elementCount, uint16_t *words);
// The slave's sum over the page: the words as unsigned 16-bit numbers.
uint32_t PageWordSum(const uint16_t *words, int count);

// Results of WriteDataPage.
constexpr int kPageWritten = 1;       // written and verified
constexpr int kPageNotWritten = 0;    // a check, the write or the sum failed (shown)
constexpr int kPageNone = -1;         // no page selected
constexpr int kPageNoData = -2;       // the page data is missing

// Writes one page. The controller's core type is checked before anything
// else, so that a controller of another type is left as it was (protected,
// in its mode). Then boot mode (when the slave is not there already: back
// to normal mode afterwards), the write protection of new cores lifted
// around the write only, the page cleared and written, and the slave's sum
// compared. inBootMode: what the window knows of the slave (the slave's
// bootst answer decides as well). The caller shows the page again on
// kPageWritten.
struct DataPage {
    uint32_t start = 0;
    std::string name;
    std::vector<uint16_t> words;
};
int WriteDataPage(LoaderEngine &engine, LoaderLink &link, LoaderUi &ui, LoadWindow &window, const DataPage &page,
                  int coreType, bool windowInNormalMode);

}  // namespace tavi::loader
