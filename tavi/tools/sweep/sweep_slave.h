// What the sweep engine needs of the experiment's slave: its database
// entries and sampling rate, and reads and writes of its variables by name.
// Every access returns 0 or a result code of the library.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi::sweep {

class SweepSlave {
public:
    virtual ~SweepSlave() = default;
    // The address word of a variable named exactly `name`; false when the
    // slave does not define it.
    virtual bool FindVar(int slave, const char *name, uint32_t *addressWord) = 0;
    // 1 when the slave's sums are 64-bit numbers (the board kind flag).
    virtual int BoardKind(int slave) = 0;
    // The slave's sampling frequency in Hz.
    virtual double SampleRate(int slave) = 0;
    virtual int WriteInt(int slave, const char *name, int32_t value) = 0;
    virtual int WriteFloat(int slave, const char *name, double value) = 0;
    virtual int ReadInt(int slave, const char *name, int32_t *value) = 0;
    // count elements of an array variable: 32-bit words, 64-bit numbers, floats.
    virtual int ReadWords(int slave, const char *name, uint32_t *values, int count) = 0;
    virtual int ReadInt64(int slave, const char *name, int64_t *values, int count) = 0;
    virtual int ReadFloats(int slave, const char *name, float *values, int count) = 0;
    // The text of a result code.
    virtual void ErrorText(int result, char *text, std::size_t size) = 0;
};

}  // namespace tavi::sweep
