// The completion fields: VarList, an edit field that lists the variables and
// states of a slave beginning with what was typed in a drawn list under the
// field, and puts the chosen name into its text; FuncList, the same over the
// slave's functions.
//
// The field runs in its owner's thread. The owner hands it its keys and
// clicks, and calls AcceptListChoice when the list posts UM_LIST_CHOICE.
// The names are read from the slave database under the database lock.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>

#include "tavi/core/database/rvx_database.h"
#include "tavi/core/sync/lock.h"
#include "tavi/windows/controls/text_button.h"
#include "tavi/windows/lists/completion.h"
#include "tavi/windows/lists/list_window.h"

namespace tavi {

// Where a completion field takes its names from: a controller's database and
// the lock that guards it.
struct CompletionNames {
    const RvxDatabase *db = nullptr;
    RecursiveLock *lock = nullptr;
};

class VarList : public TextButton {
public:
    static constexpr std::int32_t kMaxListHeight = 260;

    // list null: the field makes its own completion list (deleted with it),
    // owned by the field's owner, at its first use; with an Add-all message
    // above 0 the list has an "Add all" button that sends it to the owner.
    VarList(HWND owner, COLORREF textColor, UINT enterMessage, UINT escMessage, std::int32_t listEntryWidth,
            CompletionNames names, ListCol *list = nullptr, COLORREF background = 0x02FFFFFF,
            UINT addAllMessage = 0);
    ~VarList() override;

    int OnClick(std::int32_t x, std::int32_t y) override;
    int OnKey(int key, bool extended, bool shift) override;
    // Another list to use (the caller's; a list of its own is deleted).
    void SetPopupList(void *list) override;

    // Fills the list and shows it under (or above) the field; hides it when
    // nothing begins with the text.
    void ShowList();
    void HideList();
    HWND ListWindow() const { return list_ ? list_->GetHwnd() : nullptr; }
    ListCol *List() const { return list_; }
    // The owner's answer to UM_LIST_CHOICE: the chosen entry's first word
    // from wordStart on, between the typed slave part and the index suffix.
    void AcceptListChoice(std::int32_t index, std::int32_t wordStart);
    // Removes leading and trailing blanks; true when there were any.
    bool TrimBlanks();
    // A completion list as a field makes its own: made hidden as a popup of
    // owner (which deletes it), with an "Add all" button when addAllMessage
    // is above 0. Null when its window can't be made.
    static std::unique_ptr<ListColAddAll> MakeCompletionList(HWND owner, std::int32_t entryWidth,
                                                             UINT addAllMessage);

    std::int32_t slave = 0;
    char namePrefix[kCompletionFieldSize] = {};
    bool states = true;
    bool variables = true;
    bool enterTakesFirst = false;

protected:
    // Lists the names for the text; false when there are none. The list's
    // size in pixels comes back in height and width.
    virtual bool FillList(std::int32_t *height, std::int32_t *width);
    // Puts entries into the list; false when there were none.
    bool PutEntries(const std::vector<CompletionEntry> &entries, std::int32_t greyLength, std::int32_t *height,
                    std::int32_t *width);
    bool EnsureList();
    bool ListVisible() const;

    CompletionNames names_;
    CompletionQuery query_;

private:
    ListCol *list_;
    std::unique_ptr<ListCol> ownList_;
    std::int32_t listEntryWidth_;
    UINT addAll_;
};

class FuncList : public VarList {
public:
    FuncList(HWND owner, COLORREF textColor, UINT enterMessage, UINT escMessage, std::int32_t listEntryWidth,
             CompletionNames names, ListCol *list = nullptr);

    // A value the window that made the field keeps in it.
    std::int32_t listValue = 0;

protected:
    bool FillList(std::int32_t *height, std::int32_t *width) override;
};

}  // namespace tavi
