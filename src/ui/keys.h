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
// Ctrl and Shift with F1 to F10 (Ctrl+F4 is kCtrlF4), and the "+" and "-" keys of a list.
inline constexpr int kCtrlF1 = -20, kCtrlF2 = -21, kCtrlF3 = -22, kCtrlF5 = -24, kCtrlF6 = -25, kCtrlF7 = -26,
                     kCtrlF8 = -27, kCtrlF9 = -28, kCtrlF10 = -29;
inline constexpr int kShiftF1 = -10, kShiftF2 = -11, kShiftF3 = -12, kShiftF4 = -13, kShiftF5 = -14, kShiftF6 = -15,
                     kShiftF7 = -16, kShiftF8 = -17, kShiftF9 = -18, kShiftF10 = -19;
inline constexpr int kPlus = '+', kMinus = '-';

}  // namespace fondaco::ui::keys
