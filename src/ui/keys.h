// Key codes of the framework's commands: what a command's key holds. The toolkit adapter maps its key events
// to these; the numbers are the framework's own.
#pragma once

namespace fondaco::ui::keys {

inline constexpr int kEnter = 13;
inline constexpr int kEsc = 27;
inline constexpr int kDel = 7;
inline constexpr int kF1 = 28;
inline constexpr int kF2 = -1, kF3 = -2, kF4 = -3, kF5 = -4, kF6 = -5, kF7 = -6, kF8 = -7, kF9 = -8, kF10 = -9;
inline constexpr int kF11 = -40, kF12 = -41, kShiftF12 = -43, kCtrlF11 = -44, kCtrlF12 = -45;
inline constexpr int kCtrlPgUp = 31, kCtrlPgDn = 30, kCtrlF4 = -23;
inline constexpr int kCtrlO = 15, kCtrlT = 20, kCtrlE = 5, kCtrlP = 16, kCtrlW = 23;
inline constexpr int kPgDn = 3, kPgUp = 18;

}  // namespace fondaco::ui::keys
