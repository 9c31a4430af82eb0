#include "tavi/windows/lists/var_list.h"

#include <algorithm>
#include <cstring>

#include "tavi/core/text/text.h"
#include "tavi/core/util/draw.h"
#include "tavi/windows/input/key_data.h"

namespace tavi {

VarList::VarList(HWND owner, COLORREF textColor, UINT enterMessage, UINT escMessage, std::int32_t listEntryWidth,
                 CompletionNames names, ListCol *list, COLORREF background, UINT addAllMessage)
    : TextButton(owner, textColor, enterMessage, escMessage, background, nullptr),
      names_(names),
      list_(list),
      listEntryWidth_(std::max<std::int32_t>(listEntryWidth, 2)),
      addAll_(addAllMessage)
{
}

VarList::~VarList() = default;

void VarList::SetPopupList(void *list)
{
    list_ = static_cast<ListCol *>(list);
    if (list_ != ownList_.get())
        ownList_.reset();
}

bool VarList::EnsureList()
{
    if (list_)
        return true;
    ownList_ = MakeCompletionList(Owner(), listEntryWidth_, addAll_);
    list_ = ownList_.get();
    return list_ != nullptr;
}

std::unique_ptr<ListColAddAll> VarList::MakeCompletionList(HWND owner, std::int32_t entryWidth, UINT addAllMessage)
{
    auto list = std::make_unique<ListColAddAll>(ListCol::kDefaultBackground, 100, std::max<std::int32_t>(entryWidth, 2),
                                                false, addAllMessage);
    if (!list->CreateList(RECT{0, 0, 140, 100}, owner, UM_LIST_ENTER, WS_POPUP | WS_BORDER | WS_CLIPCHILDREN))
        return nullptr;
    return list;
}

bool VarList::ListVisible() const { return list_ && list_->GetHwnd() && IsWindowVisible(list_->GetHwnd()); }

void VarList::HideList()
{
    if (list_)
        list_->Hide();
}

bool VarList::TrimBlanks()
{
    const char *t = Text();
    std::size_t start = 0, end = std::strlen(t);
    while (start < end && t[start] == ' ')
        ++start;
    while (end > start && t[end - 1] == ' ')
        --end;
    if (start == 0 && end == std::strlen(t))
        return false;
    SetText(std::string(t + start, end - start).c_str());
    Redraw();
    CaretToEnd();
    return true;
}

bool VarList::PutEntries(const std::vector<CompletionEntry> &entries, std::int32_t greyLength, std::int32_t *height,
                         std::int32_t *width)
{
    if (entries.empty() || !EnsureList())
        return false;
    ListModel &m = list_->Model();
    m.Clear();
    list_->SetGreyLength(greyLength);
    std::int32_t longest = 0;
    for (const CompletionEntry &e : entries) {
        m.AddItem(e.text.c_str(), e.color, true);
        longest = std::max(longest, static_cast<std::int32_t>(e.text.size()));
    }
    const ListSize s = CompletionListSize(m.Count(), longest, m.EntryWidth());
    *height = s.height;
    *width = s.width;
    return true;
}

bool VarList::FillList(std::int32_t *height, std::int32_t *width)
{
    TrimBlanks();
    query_ = ParseVarCompletion(Text(), namePrefix, slave);
    if (!query_.ok || !names_.db)
        return false;
    std::vector<CompletionEntry> entries;
    {
        // A reload on another thread replaces the tables: read them locked.
        if (names_.lock)
            names_.lock->Enter();
        entries = ListVarCompletions(*names_.db, query_, CompletionKinds{variables, states});
        if (names_.lock)
            names_.lock->Leave();
    }
    return PutEntries(entries, query_.greyLength, height, width);
}

void VarList::ShowList()
{
    std::int32_t height = 0, width = 0;
    if (!FillList(&height, &width)) {
        HideList();
        return;
    }
    const Rect &b = Bounds();
    auto *withButton = dynamic_cast<ListColAddAll *>(list_);
    const bool button = withButton && withButton->Button() && list_->Model().Count() >= 2;
    list_->MarginsRef().bottom = button ? ListColAddAll::kButtonMargin : 1;
    if (button)
        height += ListColAddAll::kButtonRoom;
    // Under the field, or above it when the list would leave the screen.
    POINT bottom{b.left, b.bottom};
    ClientToScreen(Owner(), &bottom);
    int screenW = 0, screenH = 0;
    GetScreenSize(&screenW, &screenH);
    const std::int32_t y = CompletionListTop(b.top, b.bottom, height, bottom.y, screenH);
    list_->SetPlace(b.left - 1, y, width, height, button);
    list_->Popup();
    list_->Repaint();
}

void VarList::AcceptListChoice(std::int32_t index, std::int32_t wordStart)
{
    if (index < 0 || !list_)
        return;
    const char *entry = list_->Model().At(index);
    if (!entry)
        return;
    // SetText holds the caret column within the new text.
    SetText(AcceptCompletion(query_.slavePart, entry, wordStart, query_.suffix).c_str());
    Redraw();
}

int VarList::OnKey(int key, bool extended, bool shift)
{
    const HWND owner = Owner();
    if ((!extended && ((key >= 32 && key <= 127) || key == 8)) || (extended && key == kScanDelete)) {
        const int r = TextButton::OnKey(key, extended, false);
        ShowList();
        if (owner)
            ::PostMessageA(owner, WM_KEYUP, VK_SHIFT, 0x2A0001);
        return r;
    }
    if (!extended && key == 13) {
        if (enterTakesFirst && ListVisible() && list_->Model().Selection() < 0 && list_->Model().Count() > 0) {
            char word[kCompletionFieldSize];
            const std::string first = list_->Model().At(0);
            const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(list_->GreyLength()), first.size());
            CopyText(word, sizeof word, first.c_str() + from);
            if (char *blank = std::strchr(word, ' '))
                *blank = 0;
            SetText(word);
        }
        const int r = TextButton::OnKey(key, extended, shift);
        HideList();
        return r;
    }
    if (extended && (key == kScanHome || key == kScanLeft || key == kScanRight || key == kScanEnd))
        return TextButton::OnKey(key, extended, ListVisible() ? false : shift);
    const int r = TextButton::OnKey(key, extended, shift);
    if (extended)
        HideList();
    return r;
}

int VarList::OnClick(std::int32_t x, std::int32_t y)
{
    const Rect &b = Bounds();
    if (x < b.left || x > b.right || y < b.top || y > b.bottom)
        HideList();
    return TextButton::OnClick(x, y);
}

// ---- FuncList

FuncList::FuncList(HWND owner, COLORREF textColor, UINT enterMessage, UINT escMessage, std::int32_t listEntryWidth,
                   CompletionNames names, ListCol *list)
    : VarList(owner, textColor, enterMessage, escMessage, listEntryWidth, names, list, 0x02FFFFFF)
{
}

bool FuncList::FillList(std::int32_t *height, std::int32_t *width)
{
    TrimBlanks();
    query_ = CompletionQuery{};
    query_.ok = true;
    query_.slave = slave;
    if (!names_.db)
        return false;
    std::vector<CompletionEntry> entries;
    if (names_.lock)
        names_.lock->Enter();
    entries = ListFuncCompletions(*names_.db, slave, Text());
    if (names_.lock)
        names_.lock->Leave();
    return PutEntries(entries, 0, height, width);
}

}  // namespace tavi
