// The drawn popup lists: ListBox, a popup of the class "lbwin" that shows a
// ListModel in one text colour, newest entries on top, and tells its owner
// about a choice by posting the owner's notify message; ListCol, the
// completion list, with a colour per entry, a grey typed prefix, a yellow
// selected row with a marker, and the field's keys handed back to the owner.
//
// Lifetime: a list belongs to its owner, which destroys and deletes it
// (Lifetime::DeletedByOwner). It runs in its owner's thread.
#pragma once
#include <windows.h>

#include <cstdint>

#include "platform/winlib/frame.h"
#include "tavi/windows/lists/list_model.h"

namespace tavi {

class textFont;

// Posted by a completion field's own list to the field's owner: Enter,
// click or double-click in the list.
constexpr UINT UM_LIST_ENTER = 3224;
// A ListCol that loses the focus to a window other than its owner posts
// WM_KILLFOCUS on to the owner: wParam the window that took the focus,
// lParam the list.
//
// Posted by a ListCol: the selection moved or was clicked; wParam the
// selected entry, lParam the grey-prefix length.
constexpr UINT UM_LIST_CHOICE = 3225;

class ListBox : public winlib::FrameWindow {
public:
    struct Margins {
        std::int32_t left = 2, right = 1, top = 2, bottom = 1;
    };
    static constexpr COLORREF kSelectedText = 0x02FFFFC0;
    static constexpr COLORREF kSelectedBackground = 0x02640000;

    ListBox(COLORREF textColor, std::int32_t capacity, COLORREF background, std::int32_t entryWidth);

    // "lbwin": double-clicks on, no background brush.
    static const char *ClassName();

    // Made hidden, as a popup with both scroll bars, owned by owner; the
    // place is kept for Popup (relative to the owner's client origin).
    HWND CreatePopup(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HWND owner,
                     UINT notifyMessage);
    // Moves to the kept place, shows itself and takes the focus.
    virtual void Popup();
    void Hide();
    // The place for Popup, relative to the owner's client origin; a list
    // with a button shows it when showButton is set.
    virtual void SetPlace(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          bool showButton = false);

    ListModel &Model() { return model_; }
    const ListModel &Model() const { return model_; }
    HWND Owner() const { return owner_; }
    UINT NotifyMessage() const { return notify_; }
    Margins &MarginsRef() { return margins_; }
    void SetDeleteAllowed(bool on) { deleteAllowed_ = on; }
    // Recomputes the visible rows from the client size and repaints.
    void UpdateLayout();
    void Repaint();
    virtual std::int32_t RowHeight() const;

    // Draws every visible row and the area below (WM_PAINT, WM_PRINTCLIENT).
    virtual void Paint(HDC dc);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The entry under a client point, -1 for none.
    std::int32_t EntryAt(std::int32_t y) const;
    void UpdateScrollBar();

    ListModel model_;
    COLORREF textColor_;
    COLORREF background_;
    textFont *font_;
    Margins margins_;
    HWND owner_ = nullptr;
    UINT notify_ = 0;
    RECT place_{0, 0, 200, 200};
    bool deleteAllowed_ = true;
};

class ListCol : public ListBox {
public:
    static constexpr COLORREF kDefaultBackground = 0x02FFF5E6;
    static constexpr COLORREF kPrefixColor = 0x808080;
    static constexpr COLORREF kSelectedRow = 0x0000FFFF;
    static constexpr std::int32_t kRowHeight = 13;
    static constexpr unsigned char kMarkerGlyph = 0x10;

    // background 1..20: a system colour index.
    ListCol(COLORREF background, std::int32_t capacity, std::int32_t entryWidth, bool removalEnabled);

    // Made with the class "lbwin", an empty title, style and rectangle, the
    // owner as parent (hidden unless the style says WS_VISIBLE).
    virtual HWND CreateList(const RECT &rect, HWND owner, UINT notifyMessage, DWORD style);

    void SetGreyLength(std::int32_t n) { greyLength_ = n < 0 ? 0 : n; }
    std::int32_t GreyLength() const { return greyLength_; }
    bool RemovalEnabled() const { return removalEnabled_; }
    // The visible row that shows the marker, -1 for none.
    std::int32_t MarkerRow() const { return markerRow_; }

    std::int32_t RowHeight() const override { return kRowHeight; }
    void Paint(HDC dc) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void MoveMarker(std::int32_t row);
    void PostChoice();
    void DrawRow(HDC dc, std::int32_t row);

    bool removalEnabled_;
    std::int32_t greyLength_ = 0;
    std::int32_t markerRow_ = -1;
};

// A completion list with an "Add all" button under its rows: the button
// sends the Add-all message to the owner and hides the list.
class ListColAddAll : public ListCol {
public:
    static constexpr int kButtonId = 21024;
    static constexpr std::int32_t kButtonMargin = 21;  // bottom margin while the button shows
    static constexpr std::int32_t kButtonRoom = 20;     // pixels the list grows by for it

    // addAllMessage 0 or less: no button.
    ListColAddAll(COLORREF background, std::int32_t capacity, std::int32_t entryWidth, bool removalEnabled,
                  UINT addAllMessage);

    HWND CreateList(const RECT &rect, HWND owner, UINT notifyMessage, DWORD style) override;
    void SetPlace(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                  bool showButton = false) override;
    void Popup() override;
    UINT AddAllMessage() const { return addAll_; }
    HWND Button() const { return button_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    UINT addAll_;
    HWND button_ = nullptr;
    bool showButton_ = false;
};

}  // namespace tavi
