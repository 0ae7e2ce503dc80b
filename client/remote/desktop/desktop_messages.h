#pragma once
// The names that desktop hosts and controls exchange: groups, functions and their fields.

namespace talvenor::remote::desk {

// The host's groups: "desk" holds the viewers that receive every frame, "idesk" those just
// admitted, waiting for the whole screen.
inline constexpr const char* kGroupDesk = "desk";
inline constexpr const char* kGroupInit = "idesk";

// Functions.
inline constexpr const char* kDesk = "desk";  // control: "let me watch"; host: a frame
inline constexpr const char* kMouse = "mouse";
inline constexpr const char* kKey = "key";
inline constexpr const char* kClipboard = "cbrd";
inline constexpr const char* kGetClipboard = "gcbrd";
inline constexpr const char* kChangeDesktop = "chgdesk";
// host: the user refused the control's request (a control that did not ask ignores it);
// "s": the text to show, when the desktop's own dialog refused it
inline constexpr const char* kRefused = "deskno";
inline constexpr const char* kRefusedText = "s";
// host: its desktop is asking its user (the desktop portal's dialog) about the control's
// request; sent when the request starts waiting and again while it waits
inline constexpr const char* kAsking = "deskask";
inline constexpr const char* kDesktopRefusedText =
    "Пользователь отклонил запрос на доступ к рабочему столу.";

// Fields of a frame.
inline constexpr const char* kInit = "init";
inline constexpr const char* kNext = "next";
inline constexpr const char* kCursor = "cur";

// Mouse buttons on the wire.
inline constexpr int kButtonLeft = 1;
inline constexpr int kButtonRight = 2;
inline constexpr int kButtonMiddle = 3;

}  // namespace talvenor::remote::desk
