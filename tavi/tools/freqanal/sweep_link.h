// The sweep engine's slave over one controller: lookups in the slave
// database under its lock, reads and writes by name through the access
// workers, the sampling rate as the recorder reads it.
#pragma once
#include "tavi/tools/sweep/sweep_slave.h"

namespace tavi {

class COMHAND;

class ControllerSweepSlave final : public sweep::SweepSlave {
public:
    explicit ControllerSweepSlave(COMHAND &controller) : c_(controller) {}

    bool FindVar(int slave, const char *name, uint32_t *addressWord) override;
    int BoardKind(int slave) override;
    double SampleRate(int slave) override;
    int WriteInt(int slave, const char *name, int32_t value) override;
    int WriteFloat(int slave, const char *name, double value) override;
    int ReadInt(int slave, const char *name, int32_t *value) override;
    int ReadWords(int slave, const char *name, uint32_t *values, int count) override;
    int ReadInt64(int slave, const char *name, int64_t *values, int count) override;
    int ReadFloats(int slave, const char *name, float *values, int count) override;
    void ErrorText(int result, char *text, std::size_t size) override;

private:
    COMHAND &c_;
};

}  // namespace tavi
