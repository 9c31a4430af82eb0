// The record window's settings record (kept in the window and written raw
// into the window settings files) and the start / stop condition of a
// record.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi::record {

#pragma pack(push, 1)
struct RecSettings {
    int32_t samples = 50000;    // samples per variable
    int32_t rate = 20;          // sample divider of the slave's sampling rate
    uint8_t circular = 0;       // "Circular" box
    uint8_t stopEvent = 0;      // "Stop event" box
    uint8_t startEvent = 0;     // "Start event" box
    char stopCondition[100] = {};
    char startCondition[100] = {};
    uint8_t padding = 0;
};
#pragma pack(pop)

static_assert(sizeof(RecSettings) == 212, "RecSettings is 212 bytes in the settings files");
static_assert(offsetof(RecSettings, samples) == 0);
static_assert(offsetof(RecSettings, rate) == 4);
static_assert(offsetof(RecSettings, circular) == 8);
static_assert(offsetof(RecSettings, stopEvent) == 9);
static_assert(offsetof(RecSettings, startEvent) == 10);
static_assert(offsetof(RecSettings, stopCondition) == 11);
static_assert(offsetof(RecSettings, startCondition) == 111);
static_assert(offsetof(RecSettings, padding) == 211);

// Relation codes of a condition.
enum RecRelation : int32_t {
    kRelEqual = 0,         // "="
    kRelGreaterEqual = 1,  // ">="
    kRelLessEqual = 2,     // "<="
    kRelGreater = 3,       // ">"
    kRelLess = 4,          // "<"
    kRelNotEqual = 5,      // "<>"
    kRelStateSet = 6,      // a state name
    kRelStateClear = 7,    // "~" before a state name
};

// A start or stop condition. The value is held as a double, so that 32-bit
// integers compare exactly.
struct RecCondition {
    int32_t slave = 0;
    double value = 0.0;
    int32_t relation = kRelEqual;
    int32_t address = 0;     // address word of the variable, or the state number
    uint8_t typeCode = 0;    // type code of the variable (3 = float)
    // Only the stop condition uses these two.
    bool enabled = false;
    int32_t counter = 0;
};

// Clamps of the Samples and Rate fields.
constexpr int32_t kMinSamples = 10;
constexpr int32_t kMinRate = 1;

}  // namespace tavi::record
