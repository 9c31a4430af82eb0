/*
 * Turns the texts and check states of the setup window into a settings record and answers, from
 * plain values, what the window may show and enable. ReadForm overwrites the caller's record in
 * place and finishes with the sanitiser, so a record that went through it can be compared or
 * applied. The other functions change nothing and depend on their arguments alone.
 */
#include "tavi/windows/comsetup/settings_form.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tavi/core/text/text.h"

namespace tavi {
namespace {

// A whole number of 32 bits, or fallback when the text holds none.
long Number(const char *text, int base, long fallback)
{
    if (!text)
        return fallback;
    char *end = nullptr;
    // strtoll sets errno only on overflow, so an older ERANGE would otherwise reject a good
    // number.
    errno = 0;
    const long long v = std::strtoll(text, &end, base);
    // Trailing text is accepted: "12ab" gives 12, while "ab" and "3000000000" give the fallback.
    if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return fallback;
    return static_cast<long>(v);
}

}  // namespace

void ReadForm(CommSettings &record, const FormInput &in, bool *badLocalPort)
{
    // Texts that are no number take a value the sanitiser corrects.
    record.retries = int32_t(Number(in.box[kBoxRetries], 10, 0));
    record.answerTimeout = int32_t(Number(in.box[kBoxTimeout], 10, 0));
    record.retryPause = int32_t(Number(in.box[kBoxRetryPause], 10, 0));
    // An unsigned read keeps identifiers with the top bit set: "80000000" is above INT32_MAX and
    // Number would refuse it.
    record.canTxBase = int32_t(uint32_t(std::strtoul(in.box[kBoxCanTx] ? in.box[kBoxCanTx] : "0", nullptr, 16)));
    record.canRxBase = int32_t(uint32_t(std::strtoul(in.box[kBoxCanRx] ? in.box[kBoxCanRx] : "0", nullptr, 16)));
    record.canPacing = int32_t(Number(in.box[kBoxPacing], 10, 0));
    // Cleared to the end, because ApplyEnabled compares whole records byte by byte and leftovers
    // of a longer address would count as a change.
    std::memset(record.ipAddress, 0, sizeof record.ipAddress);
    CopyText(record.ipAddress, sizeof record.ipAddress, in.box[kBoxIp] ? in.box[kBoxIp] : "");
    record.remotePort = int32_t(Number(in.box[kBoxRemotePort], 10, record.remotePort));
    // The fallback -1 lies outside the port range, so bad text and bad numbers take the same path.
    const long local = Number(in.box[kBoxLocalPort], 10, -1);
    const bool localOk = local >= 0 && local <= 65535;
    if (localOk)
        record.localPort = int16_t(uint16_t(local));
    if (badLocalPort)
        *badLocalPort = !localOk;
    record.reserved = 0;
    record.canFlags = in.canStandard ? 2 : 4;
    int32_t *const switches[8] = {&record.comOn,        &record.localSending,  &record.msgPolling,
                                  &record.msgText,      &record.seqNumbering,  &record.stateRecovery,
                                  &record.noDelay,      &record.showTerminal};
    for (int i = 0; i < 8; ++i)
        *switches[i] = in.switches[i] ? 1 : 0;
    SanitizeCommSettings(record);
}

int RateListIndex(const CommSettings &record)
{
    if (record.medium == kMediumCan)
        return record.canBitRate >= 0 && record.canBitRate < kCanBitRateCount ? record.canBitRate : 7;
    return record.baudIndex >= 0 && record.baudIndex < kBaudCount ? record.baudIndex : 11;
}

FormEnables EnablesFor(int32_t medium, bool remoteNetOpen, bool ethernetSocketExists)
{
    FormEnables e{};
    const bool ethernet = medium == kMediumEthernet;
    const bool etherCat = medium == kMediumEtherCat;
    e.serial = !(remoteNetOpen || medium == kMediumCan || ethernet || etherCat);
    e.media = !remoteNetOpen;
    e.rate = !remoteNetOpen && !ethernet && !etherCat;
    e.ethernet = ethernet;
    e.terminal = ethernet || etherCat;
    e.lockTime = !ethernet && !etherCat;
    // With rate allowed, serial can only be false because the medium is CAN.
    e.can = !e.serial && e.rate;
    e.reconnect = ethernet && ethernetSocketExists;
    e.etherCat = etherCat;
    return e;
}

bool ApplyEnabled(const CommSettings &record, const CommSettings &active, bool mediumOpen, bool ethernetUnconnected)
{
    const bool same = std::memcmp(&record, &active, sizeof record) == 0;
    return !(same && mediumOpen && !ethernetUnconnected);
}

}  // namespace tavi
