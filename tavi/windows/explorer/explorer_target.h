// What the network explorer needs of its controller object: the slave
// database's address words (for the service frames that write variables),
// the configuration folder and loading a configuration file there ("Connect
// + switch"), the Ethernet link ("Connect"), and forgetting the window when
// it closes. The communication handler implements it; tests pass a fake.
// All calls come from the explorer's thread.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavi {

class ExplorerTarget {
public:
    virtual ~ExplorerTarget() = default;
    // The address word of a variable of a slave (0..31); false when unknown.
    virtual bool LookupVariable(const char *name, std::int32_t slave, std::uint32_t *addressWord) = 0;
    virtual std::string ConfigurationFolder() const = 0;
    virtual void LoadConfiguration(const char *path) = 0;
    virtual int ReconnectEthernet(const char *ip, long remotePort, long localPort, long protocol,
                                  long closeFlag) = 0;
    virtual void ForgetExplorer(HWND window) = 0;
};

}  // namespace tavi
