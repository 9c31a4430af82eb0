// A loader window's part of a load for the tests: its questions answered
// from a table (OK / Yes unless set), its lock, pause and database reload
// counted and logged into the simulated slave's log.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "fake_boot_slave.h"
#include "tavi/tools/loader/load_kind.h"

namespace tavi::loader {

class FakeWindow : public LoadWindow {
public:
    explicit FakeWindow(FakeBootSlave &s) : s_(s) {}
    std::vector<std::string> asked;        // caption | text
    std::map<LoadQuestion, bool> answers;  // default: OK / Yes
    int locks = 0, pauses = 0, beeps = 0;

    bool Ask(LoadQuestion q, const std::string &caption, const std::string &text) override
    {
        asked.push_back(caption + "|" + text);
        auto it = answers.find(q);
        return it == answers.end() || it->second;
    }
    void Beep() override { ++beeps; }
    void LockBlockTransfer() override { ++locks, s_.log.push_back("lock"); }
    void UnlockBlockTransfer() override { --locks, s_.log.push_back("unlock"); }
    void PausePolling() override { ++pauses; }
    void ResumePolling() override { --pauses; }
    void ReloadDatabase() override { s_.log.push_back("reload"); }
    int CompareSelected() override { return s_.log.push_back("compare"), 0; }

private:
    FakeBootSlave &s_;
};

}  // namespace tavi::loader
