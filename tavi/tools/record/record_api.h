// Records started by the exported functions: the names are spread over the
// sessions (one slave each), the sessions start as one group and the
// results go to the host's arrays or to a text table and a package.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "tavi/tools/record/record_session.h"

namespace tavi::record {

// One name of an API start: "slave^name" or a bare name of slave 0.
struct ApiName {
    int slave = 0;
    std::string name;
};

// The names split by slave, and the slaves in slave order (the n-th gets
// session n): 0, or 1 with the refusal's text in error.
int PlanApiNames(const char *const *names, int count, std::vector<ApiName> *out,
                 std::vector<int> *slavesInOrder, std::string *error);

// The worker of StartRecordFileN (file name given) and StartRecordData /
// StartRecordDataN (arrays given, each a run of samples doubles): runs on
// the thread of the session windows. 0 started, 1 refused (error filled).
int StartRecordByNames(RecordSessionHost &host, const char *const *names, int count, int rate,
                       int samples, const char *file, std::string *error, bool append,
                       double *const *arrays);

// Starts the sessions of mask (bit s = session s) as a group with the
// master's samples, rate and Circular: 0 started, 1 refused (reported on
// the master).
int StartGroup(RecordSessionHost &host, int masterSession, bool api, uint32_t mask);

}  // namespace tavi::record
