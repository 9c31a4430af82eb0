// A menu handle with the calls the windows make. A Menu owns its handle
// (destroyed with it) unless Detach gives it away or it was attached
// without ownership (a submenu, or a menu a window holds).
#pragma once
#include <windows.h>

namespace winlib {

class Menu {
public:
    Menu() = default;
    ~Menu() { Destroy(); }
    Menu(const Menu &) = delete;
    Menu &operator=(const Menu &) = delete;

    bool CreateMenu() { return Attach(::CreateMenu(), true); }
    bool CreatePopupMenu() { return Attach(::CreatePopupMenu(), true); }
    // Takes a handle; owned: destroyed with this object.
    bool Attach(HMENU menu, bool owned)
    {
        Destroy();
        menu_ = menu;
        owned_ = owned;
        return menu_ != nullptr;
    }
    HMENU Detach()
    {
        HMENU m = menu_;
        menu_ = nullptr;
        owned_ = false;
        return m;
    }
    void Destroy()
    {
        if (menu_ && owned_)
            ::DestroyMenu(menu_);
        menu_ = nullptr;
        owned_ = false;
    }
    HMENU GetHandle() const { return menu_; }

    BOOL AppendString(UINT id, const char *text, UINT flags = 0) const
    {
        return ::AppendMenuA(menu_, MF_STRING | flags, id, text);
    }
    // The popup becomes part of this menu (it is no longer destroyed on
    // its own).
    BOOL AppendPopup(Menu &popup, const char *text) const
    {
        const BOOL ok = ::AppendMenuA(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(popup.GetHandle()), text);
        if (ok)
            popup.Detach();
        return ok;
    }
    BOOL AppendSeparator() const { return ::AppendMenuA(menu_, MF_SEPARATOR, 0, nullptr); }
    UINT EnableByPosition(UINT position, bool enable) const
    {
        return ::EnableMenuItem(menu_, position, MF_BYPOSITION | (enable ? MF_ENABLED : MF_GRAYED));
    }
    DWORD Check(UINT id, bool check) const
    {
        return ::CheckMenuItem(menu_, id, MF_BYCOMMAND | (check ? MF_CHECKED : MF_UNCHECKED));
    }
    BOOL DeleteByPosition(UINT position) const { return ::DeleteMenu(menu_, position, MF_BYPOSITION); }
    HMENU GetSubMenu(int position) const { return ::GetSubMenu(menu_, position); }
    // Shows a popup at screen coordinates; the choice goes to owner as
    // WM_COMMAND.
    BOOL TrackPopupMenu(int x, int y, HWND owner, UINT flags = TPM_LEFTALIGN | TPM_RIGHTBUTTON) const
    {
        return ::TrackPopupMenu(menu_, flags, x, y, 0, owner, nullptr);
    }

private:
    HMENU menu_ = nullptr;
    bool owned_ = false;
};

}  // namespace winlib
